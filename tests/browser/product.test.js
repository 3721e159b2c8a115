// The page against the real product: scripts/demo builds it, lays out an
// appliance root with the simulated daemon and serves it with lighttpd on
// loopback. Each test does what a user would do, in one signed-in browser.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, newPage, startDemo, signIn, openTab, screenshot, PHONE, DESKTOP }
  from './harness.js';

const VIEWS = ['status', 'downloads', 'uploads', 'shared', 'search', 'servers', 'settings', 'service'];

let demo;
let browser;
let page; // signed in, shared by the tests below, in their order

before(async () => {
  demo = await startDemo();
  browser = await launchBrowser();
}, { timeout: 20 * 60 * 1000 });

after(async () => {
  await browser?.close();
  await demo?.stop();
});

async function noticeSays(text) {
  await page.getByTestId('notice').filter({ hasText: text }).first().waitFor();
}

async function confirmYes() {
  await page.getByTestId('confirm-yes').click();
}

function downloadRow(name) {
  return page.getByTestId('download-row').filter({
    has: page.getByTestId('dl-name').filter({ hasText: name }) });
}

async function showAllDownloads() {
  await openTab(page, 'downloads');
  await page.getByTestId('dl-filter-all').click();
}

test('without a login the page offers the login form and no command runs', async () => {
  const visitor = await newPage(browser);
  const answers = [];
  visitor.on('response', async (r) => {
    if (r.url().endsWith('/cgi-bin/cmdgate')) answers.push(await r.text());
  });
  await visitor.goto(demo.url);
  await visitor.getByTestId('login-form').waitFor();
  assert.equal(await visitor.locator('#tabs').isVisible(), false);
  assert.ok(answers.length >= 1 && answers.every((a) => a.includes('login required')), answers.join('\n'));
  // A command posted without a session is refused, and changes nothing (checked after sign-in).
  const forged = await visitor.request.post(demo.url + 'cgi-bin/cmdgate',
    { form: { c0: 'amule_set_nickname intruder' } });
  assert.match(await forged.text(), /login required/);
  assert.deepEqual(visitor.errors, []);
  await screenshot(visitor, 'desktop-login');
  await visitor.context().close();
});

test('logging in', async () => {
  page = await newPage(browser, DESKTOP);
  await page.goto(demo.url);
  await page.getByTestId('login-user').fill(demo.user);
  await page.getByTestId('login-password').fill(demo.password + 'x');
  await page.getByTestId('login-submit').click();
  await page.getByTestId('login-error').waitFor();
  await signIn(page, demo.url, demo.user, demo.password);
  await page.getByTestId('view-status').waitFor();
  // The forged command of the first test did not run.
  await openTab(page, 'settings');
  await page.getByTestId('current-nickname-kv').waitFor();
  assert.doesNotMatch(await page.getByTestId('current-nickname').textContent(), /intruder/);
});

test('status and connecting', async () => {
  await openTab(page, 'status');
  const status = page.getByTestId('status-kv');
  await status.filter({ hasText: 'Not connected' }).waitFor();
  await page.getByTestId('statistics-kv').waitFor();
  await page.getByTestId('net-connect').click();
  await noticeSays('Connect');
  await status.filter({ hasText: /Connected to/ }).waitFor();
  await screenshot(page, 'desktop-status');
});

test('a search result is downloaded, shows progress, is paused, resumed and cancelled', async () => {
  await openTab(page, 'search');
  await page.getByTestId('search-keywords').fill('ocean waves');
  await page.getByTestId('search-type').selectOption('global');
  await page.getByTestId('search-submit').click();
  await page.getByTestId('search-answer-kv').waitFor();
  const result = page.getByTestId('result-row').filter({ hasText: 'Ocean Waves 10h.mp3' });
  await result.waitFor();
  await screenshot(page, 'desktop-search');
  await result.getByTestId('result-download').click();
  await noticeSays('Download Ocean Waves 10h.mp3: OK');

  await showAllDownloads();
  const row = downloadRow('Ocean Waves 10h.mp3');
  await row.waitFor();
  // The progress bar moves as the download advances.
  await page.waitForFunction(() => {
    const bar = [...document.querySelectorAll('[data-testid="download-row"]')]
      .find((r) => r.textContent.includes('Ocean Waves'))?.querySelector('[role="progressbar"]');
    return bar && Number(bar.getAttribute('aria-valuenow')) > 0;
  }, null, { timeout: 30000 });
  await screenshot(page, 'desktop-downloads');

  await row.getByTestId('dl-pause').click();
  await row.getByTestId('dl-status').filter({ hasText: 'Paused' }).waitFor();
  await row.getByTestId('dl-resume').click();
  await row.getByTestId('dl-status').filter({ hasText: /Downloading|Waiting/ }).waitFor();
  await row.getByTestId('dl-cancel').click();
  await confirmYes();
  await row.waitFor({ state: 'detached' });
});

test('adding links, several paused at once', async () => {
  const links = [
    'ed2k://|file|Web%20Test%20One.bin|9000000|0123456789ABCDEF0123456789ABCDEF|/',
    'ed2k://|file|Web%20Test%20Two.bin|9000000|FEDCBA9876543210FEDCBA9876543210|/',
  ];
  await showAllDownloads();
  await page.getByTestId('ed2k-links').fill(links.join('\n'));
  await page.getByTestId('ed2k-add').click();
  await noticeSays('Add ed2k://|file|Web%20Test%20One');
  await downloadRow('Web Test One.bin').waitFor();
  await downloadRow('Web Test Two.bin').waitFor();

  for (const name of ['Web Test One.bin', 'Web Test Two.bin']) {
    await downloadRow(name).getByTestId('dl-select').check();
  }
  await page.getByTestId('dl-bulk-pause').click();
  for (const name of ['Web Test One.bin', 'Web Test Two.bin']) {
    await downloadRow(name).getByTestId('dl-status').filter({ hasText: 'Paused' }).waitFor();
  }
  await page.getByTestId('dl-bulk-priority').selectOption('high');
  await page.getByTestId('dl-bulk-priority-set').click();
  for (const name of ['Web Test One.bin', 'Web Test Two.bin']) {
    await downloadRow(name).getByTestId('dl-priority').filter({ hasText: 'High' }).waitFor();
  }
  await page.getByTestId('dl-filter-finished').click();
  await downloadRow('Web Test One.bin').waitFor({ state: 'detached' });
});

test('changing settings and reading them back', async () => {
  await openTab(page, 'settings');
  await page.getByTestId('set-nickname').fill('Web Tester');
  await page.getByTestId('save-nickname').click();
  await noticeSays('Nickname: OK');
  await page.getByTestId('current-nickname').filter({ hasText: 'Web Tester' }).waitFor();

  await page.getByTestId('set-maxconn').fill('321');
  await page.getByTestId('save-maxconn').click();
  await page.getByTestId('current-maxconn').filter({ hasText: '321' }).waitFor();

  await page.getByTestId('set-bw-up').fill('42');
  await page.getByTestId('save-bwlimits').click();
  await page.getByTestId('current-bwlimits').filter({ hasText: '42' }).waitFor();

  // A value the daemon refuses is reported as such.
  await page.getByTestId('set-port-tcp').fill('80');
  await page.getByTestId('set-port-udp').fill('81');
  await page.getByTestId('save-port').click();
  await noticeSays('Failed to set port number.');
  await screenshot(page, 'desktop-settings');
});

test('adding and removing a server', async () => {
  await openTab(page, 'servers');
  await page.getByTestId('server-ip').fill('203.0.113.50');
  await page.getByTestId('server-port').fill('4242');
  await page.getByTestId('server-name').fill('Web Test Server');
  await page.getByTestId('server-add').click();
  await noticeSays('Add server 203.0.113.50:4242: OK');
  const row = page.getByTestId('server-row').filter({ hasText: 'Web Test Server' });
  await row.waitFor();
  assert.match(await row.getByTestId('srv-address').textContent(), /203\.0\.113\.50:4242/);
  await screenshot(page, 'desktop-servers');

  await row.getByTestId('srv-modify').click();
  await row.getByTestId('srv-modify-input').press('End');
  await row.getByTestId('srv-modify-input').pressSequentially('priority low');
  await row.getByTestId('srv-modify-save').click();
  await row.getByTestId('srv-meta').filter({ hasText: 'Priority Low' }).waitFor();
  await row.getByTestId('srv-connect').click();
  await row.getByTestId('srv-state').filter({ hasText: /^Connected/ }).waitFor();

  const before = await page.getByTestId('server-row').count();
  await page.getByTestId('server-url').fill('http://lists.example.org/server.met');
  await page.getByTestId('server-url-add').click();
  await noticeSays('Add servers from http://lists.example.org/server.met: OK');
  await page.waitForFunction((n) => document.querySelectorAll('[data-testid="server-row"]').length > n,
    before);

  await row.getByTestId('srv-remove').click();
  await confirmYes();
  await row.waitFor({ state: 'detached' });
});

test('shared files: details, priority and rename', async () => {
  await openTab(page, 'shared');
  const row = page.getByTestId('shared-row').first();
  await row.waitFor();
  await row.getByTestId('sh-details').click();
  await page.getByTestId('details-list').filter({ hasText: 'Hash' }).waitFor();
  await page.getByTestId('details-close').click();

  await row.getByTestId('sh-priority-select').selectOption('veryhigh');
  await row.getByTestId('sh-priority').filter({ hasText: /very high/i }).waitFor();

  const hash = await row.getAttribute('data-hash');
  const renamed = page.locator('[data-testid="shared-row"][data-hash="' + hash + '"]');
  await row.getByTestId('sh-rename').click();
  await renamed.getByTestId('sh-rename-input').fill('Renamed by the page test.txt');
  await renamed.getByTestId('sh-rename-save').click();
  await renamed.getByTestId('sh-name').filter({ hasText: 'Renamed by the page test.txt' }).waitFor();
});

test('a file whose name carries markup shows the markup as text and runs nothing', async () => {
  await openTab(page, 'search');
  await page.getByTestId('search-keywords').fill('holiday');
  await page.getByTestId('search-submit').click();
  const name = '<script>alert(1)</script> Holiday.avi';
  const result = page.getByTestId('result-row').filter({ hasText: name });
  await result.waitFor();
  await result.getByTestId('result-download').click();
  await noticeSays('Download ' + name);
  await showAllDownloads();
  await downloadRow(name).waitFor();
  assert.equal(await downloadRow(name).getByTestId('dl-name').textContent(), name);

  await openTab(page, 'settings');
  await page.getByTestId('set-nickname').fill('<img src=x onerror=alert(3)>');
  await page.getByTestId('save-nickname').click();
  await page.getByTestId('current-nickname').filter({ hasText: '<img src=x onerror=alert(3)>' }).waitFor();

  assert.equal(await page.locator('#views script, #views img').count(), 0);
  assert.deepEqual(page.errors, [], 'a dialog opened or the page failed');
});

test('search filters narrow the results and are gone from the next search', async () => {
  await openTab(page, 'search');
  await page.getByTestId('search-keywords').fill('holiday');
  await page.getByTestId('search-type').selectOption('kad');
  await page.locator('details.filters summary').click();
  await page.getByTestId('search-filetype').selectOption('Video');
  await page.getByTestId('search-ext').fill('.avi');
  await page.getByTestId('search-avail').fill('20');
  await page.getByTestId('search-minsize').fill('1');
  await page.getByTestId('search-minsize-unit').selectOption({ label: 'KiB' });
  await page.getByTestId('search-maxsize').fill('10');
  await page.getByTestId('search-submit').click();
  await page.getByTestId('search-answer').filter({ hasText: 'kad' }).waitFor();
  await page.waitForFunction(() => {
    const names = [...document.querySelectorAll('[data-testid="result-name"]')].map((n) => n.textContent);
    return names.length === 1 && names[0] === 'Holiday Video 2023.avi';
  });
  await screenshot(page, 'desktop-search-filters');

  for (const id of ['search-avail', 'search-minsize', 'search-maxsize', 'search-ext']) {
    await page.getByTestId(id).fill('');
  }
  await page.getByTestId('search-filetype').selectOption('');
  await page.getByTestId('search-submit').click();
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="result-row"]').length === 3);
});

test('every view on a phone and a desktop', async () => {
  const phone = await newPage(browser, PHONE);
  await signIn(phone, demo.url, demo.user, demo.password);
  for (const [size, p] of [['phone', phone], ['desktop', page]]) {
    for (const id of VIEWS) {
      await openTab(p, id);
      await screenshot(p, size + '-' + id);
      const overflow = await p.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, id + ' is wider than the ' + size + ' screen by ' + overflow + 'px');
    }
  }
  assert.deepEqual(phone.errors, []);
  await phone.context().close();
});

test('service stop and start, then logging out', async () => {
  await openTab(page, 'service');
  await page.getByTestId('service-stop').click();
  await confirmYes();
  await noticeSays('Stop the service');
  await page.getByTestId('service-status').filter({ hasText: /not running/i }).waitFor();
  await page.getByTestId('service-start').click();
  await noticeSays('Start the service');
  await page.getByTestId('service-status-kv').filter({ hasText: 'eD2k' }).waitFor();
  await page.getByTestId('logout').click();
  await page.getByTestId('login-form').waitFor();
  const answer = await page.request.post(demo.url + 'cgi-bin/cmdgate', { form: { c0: 'amule_status' } });
  assert.match(await answer.text(), /login required/);
  assert.deepEqual(page.errors, []);
});
