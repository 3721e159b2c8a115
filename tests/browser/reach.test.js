// Reaching things: keyboard shortcuts and their help, the graph's latest
// figures as text, and a 360 px phone where every view fits and every
// control of a list is a 32 px target.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mockAndBrowser, newPage, signIn, openTab, VIEWS } from './harness.js';

const setup = mockAndBrowser();
const SMALL_PHONE = { width: 360, height: 740 };

test('keyboard shortcuts open views, reach the filter and list themselves; typing is left alone', async () => {
  setup.mock.state.downloads.push({ name: 'a.bin', hash: 'A'.repeat(32), done: '1', size: '10',
    status: 'Downloading', priority: 'Normal' });
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url + '#status', 'admin', 'secret');
  await page.getByTestId('view-status').waitFor();
  await page.keyboard.press('2');
  await page.getByTestId('view-downloads').waitFor();
  assert.match(page.url(), /#downloads$/);
  await page.getByTestId('download-row').first().waitFor();
  await page.keyboard.press('/');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'downloads-filter');
  await page.keyboard.type('5');
  assert.equal(await page.getByTestId('view-downloads').isVisible(), true, 'a digit typed in a field switched views');
  assert.equal(await page.getByTestId('downloads-filter').inputValue(), '5');
  await page.locator('body').click({ position: { x: 5, y: 300 } });
  await page.keyboard.press('a');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'ed2k-links');
  await page.locator('body').click({ position: { x: 5, y: 300 } });
  await page.keyboard.press('?');
  const help = page.getByTestId('keys-help');
  await help.waitFor();
  const text = await help.textContent();
  for (const want of ['Open Status', 'Open Service', 'Refresh now', 'Shift + click', 'SpaceOn a row’s box',
    'Shift + ↑ ↓On a row’s box']) assert.ok(text.includes(want), want);
  await page.keyboard.press('Escape');
  await help.waitFor({ state: 'hidden' });
  await page.keyboard.press('5');
  await page.getByTestId('view-search').waitFor();
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the speed graph tells its latest figures as text', async () => {
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url + '#status', 'admin', 'secret');
  await page.getByTestId('graph-now').filter({ hasText: /^Latest: download 1\.2 KiB\/s, upload 410 B\/s;/ }).waitFor();
  await page.context().close();
});

test('on a 360 px phone every view fits, and the controls of a list are 32 px targets', async () => {
  for (let i = 1; i <= 3; i++) {
    setup.mock.state.downloads.push({ name: 'a rather long file name number ' + i + '.mkv',
      hash: String(i).repeat(32), done: '1', size: '10', status: 'Downloading', priority: 'Normal' });
  }
  setup.mock.state.shared.push({ _filename: 'notes.txt', _hash: 'A'.repeat(32), _filesize: '10', _priority: 'Normal' });
  const page = await newPage(setup.browser, SMALL_PHONE);
  await signIn(page, setup.mock.url, 'admin', 'secret');
  for (const id of VIEWS) {
    await openTab(page, id);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, id + ' is wider than 360 px by ' + overflow);
  }
  await openTab(page, 'downloads');
  await page.getByTestId('download-row').first().waitFor();
  const small = await page.getByTestId('view-downloads').locator('tbody button:visible, tbody input:visible, tbody select:visible, .bulk input')
    .evaluateAll((nodes) => nodes.map((n) => [n.dataset.testid, Math.round(n.getBoundingClientRect().width),
      Math.round(n.getBoundingClientRect().height)]).filter(([, w, h]) => w < 32 || h < 32));
  assert.deepEqual(small, []);
  // The rename form takes the card's width instead of squeezing the name.
  await openTab(page, 'shared');
  await page.getByTestId('sh-rename').click();
  const input = await page.getByTestId('sh-rename-input').boundingBox();
  assert.ok(input.width >= 200, 'rename box ' + input.width + ' px');
  // So does the box for links, with its button under it.
  await openTab(page, 'downloads');
  const links = await page.getByTestId('ed2k-links').boundingBox();
  assert.ok(links.width >= 280, 'link box ' + links.width + ' px');
  await page.context().close();
});

test('a message belongs to its view and a field error to its field; the history keeps both', async () => {
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url + '#search', 'admin', 'secret');
  await page.getByTestId('search-keywords').fill('holiday');
  await page.getByTestId('search-submit').click();
  await page.getByTestId('notice').filter({ hasText: 'Found 1 file.' }).waitFor();
  await openTab(page, 'downloads');
  assert.equal(await page.getByTestId('notice').count(), 0, 'the search message follows to Downloads');

  await openTab(page, 'servers');
  await page.getByTestId('server-ip').fill('server.example.org');
  await page.getByTestId('server-port').fill('4661');
  await page.getByTestId('server-add').click();
  const error = page.getByTestId('field-error').filter({ hasText: 'not by host name' });
  await error.waitFor();
  assert.equal(await page.getByTestId('server-ip').getAttribute('aria-invalid'), 'true');
  const described = await page.getByTestId('server-ip').getAttribute('aria-describedby');
  assert.equal(await page.locator('#' + described.split(' ').pop()).textContent(), await error.textContent());
  await page.getByTestId('server-ip').fill('203.0.113.9');
  await error.waitFor({ state: 'hidden' });
  await page.getByTestId('server-add').click();
  await page.getByTestId('notice').filter({ hasText: 'Server 203.0.113.9:4661 added.' }).waitFor();

  await page.getByTestId('message-history').click();
  const history = await page.getByTestId('history-list').textContent();
  for (const said of ['Found 1 file.', 'not by host name', 'Server 203.0.113.9:4661 added.']) {
    assert.ok(history.includes(said), said);
  }
  await page.context().close();
});

test('on a phone the tab of the view shown is in sight after a sign-in and after a reload', async (t) => {
  const page = await newPage(setup.browser, { width: 390, height: 844 });
  const inSight = async (id) => {
    await page.getByTestId('view-' + id).waitFor();
    const [tab, strip] = await page.evaluate((name) => [document.getElementById('tab-' + name),
      document.getElementById('tabs')].map((e) => {
      const r = e.getBoundingClientRect();
      return { left: Math.round(r.left), right: Math.round(r.right) };
    }), id);
    assert.ok(tab.left >= strip.left && tab.right <= strip.right,
      'tab ' + id + ' at ' + tab.left + '..' + tab.right + ', the strip shows ' + strip.left + '..' + strip.right);
  };
  await signIn(page, setup.mock.url + '#service', 'admin', 'secret');
  await inSight('service');
  for (const id of ['settings', 'servers', 'status']) {
    await t.test(id, async () => {
      await page.goto(setup.mock.url + '#' + id);
      await page.reload();
      await inSight(id);
    });
  }
  await page.context().close();
});
