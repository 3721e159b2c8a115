// The page against a stand-in gateway: sign-in, the gateway's failure
// answers, unsafe input and daemon text that carries markup.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mockAndBrowser, newPage, signIn, openTab, screenshot, PHONE, DESKTOP } from './harness.js';

const setup = mockAndBrowser();

test('without a session the page offers sign-in and runs nothing', async () => {
  const page = await newPage(setup.browser);
  await page.goto(setup.mock.url);
  await page.getByTestId('login-form').waitFor();
  assert.equal(await page.locator('#tabs').isVisible(), false);
  assert.deepEqual(setup.mock.commands, []);
  await page.getByTestId('login-user').fill('admin');
  await page.getByTestId('login-password').fill('wrong');
  await page.getByTestId('login-submit').click();
  await page.getByTestId('login-error').filter({ hasText: /^Wrong user name or password\.$/ }).waitFor();
  setup.mock.loginRetryAfter = 840;
  await page.getByTestId('login-submit').click();
  await page.getByTestId('login-error')
    .filter({ hasText: /^Too many failed sign-ins\. Try again in 14 minutes\.$/ }).waitFor();
  assert.deepEqual(setup.mock.commands, []);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('gateway failures are shown plainly', async (t) => {
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url, 'admin', 'secret');
  await page.getByTestId('statistics-kv').first().waitFor();
  const cases = [
    { name: 'HTTP 500', fail: { status: 500, body: '' }, want: 'HTTP status 500' },
    { name: 'HTTP 400', fail: { status: 400, body: '' }, want: 'HTTP status 400' },
    { name: 'fork failure', fail: { status: 200, body: '(\nvar qvstatus = "fatal system error: Cannot fork()";\n' },
      want: 'fatal system error: Cannot fork()' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      setup.mock.failNext = c.fail;
      await page.getByTestId('tab-uploads').click();
      await page.getByTestId('banner').filter({ hasText: c.want }).waitFor();
      await page.getByTestId('tab-status').click();
      await page.getByTestId('banner').waitFor({ state: 'hidden' });
    });
  }
  // A command that fails shows its own message where its result would be.
  setup.mock.refused.add('amule_show_ul');
  await openTab(page, 'uploads');
  await page.getByTestId('view-uploads').getByTestId('command-error')
    .filter({ hasText: 'not accepted' }).waitFor();
  setup.mock.refused.add('amule_set_maxconn');
  await openTab(page, 'settings');
  await page.getByTestId('set-maxconn').fill('10');
  await page.getByTestId('save-maxconn').click();
  await page.getByTestId('notice').filter({ hasText: 'Connections not saved: The request was not accepted' })
    .waitFor();
  // A save the daemon took in part says which part.
  setup.mock.refused.add('amule_set_bwlimits down 100');
  await page.getByTestId('set-bw-down').fill('100');
  await page.getByTestId('set-bw-up').fill('30');
  await page.getByTestId('save-bwlimits').click();
  await page.getByTestId('notice')
    .filter({ hasText: 'Upload limit saved; Download limit not saved: The request was not accepted' }).waitFor();
  // Input that cannot be sent is refused on the page.
  await openTab(page, 'settings');
  await page.getByTestId('set-nickname').fill('say "hi"');
  await page.getByTestId('save-nickname').click();
  await page.getByTestId('notice').filter({ hasText: 'Double quotes' }).waitFor();
  assert.ok(!setup.mock.commands.some((c) => c.startsWith('amule_set_nickname')), 'refused input was sent');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('daemon text with markup shows as text and runs nothing', async () => {
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url, 'admin', 'secret');
  const evil = '<img src=x onerror="window.__pwned=1">&amp;<b>bold</b>';
  setup.mock.state.downloads.push({ name: evil, hash: 'EE'.repeat(16), done: '50', size: '200',
    status: '<script>window.__pwned=2</script>', priority: 'Normal' });
  setup.mock.state.servers.push({ ip: '203.0.113.9', port: '4242', name: evil });
  await openTab(page, 'downloads');
  const name = page.getByTestId('dl-name').first();
  await name.waitFor();
  assert.equal(await name.textContent(), evil);
  assert.equal(await page.locator('#views img, #views b, #views script').count(), 0);
  await openTab(page, 'servers');
  await page.getByTestId('srv-name').filter({ hasText: '<b>bold</b>' }).waitFor();
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('every view renders on a phone and on a desktop', async () => {
  setup.mock.state.downloads.push({ name: 'debian-12.iso', hash: 'AB'.repeat(16), done: '300', size: '1000',
    status: 'Downloading', priority: 'High' });
  setup.mock.state.shared.push({ _filename: 'holiday.mkv', _hash: 'CD'.repeat(16), _filesize: '734003200',
    _priority: 'Normal', _xferred_size: '1024', _xferred_size_all: '2048', _request: '1',
    _request_all: '5', _accepted: '1', _accepted_all: '4' });
  setup.mock.state.uploads.push({ _client_hash: 'EF'.repeat(16), _client_name: 'peer', _filename: 'holiday.mkv',
    _uploaded_size: '2048', _speed: '3072', _waited_time: '10', _xfer_time: '5',
    _upload_state: 'Transferring' });
  for (const [size, viewport] of [['phone', PHONE], ['desktop', DESKTOP]]) {
    const page = await newPage(setup.browser, viewport);
    await signIn(page, setup.mock.url, 'admin', 'secret');
    for (const id of ['status', 'downloads', 'uploads', 'shared', 'search', 'servers', 'settings', 'service']) {
      await openTab(page, id);
      await page.waitForTimeout(100);
      await screenshot(page, 'mock-' + size + '-' + id);
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, id + ' is wider than the ' + size + ' screen by ' + overflow + 'px');
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});
