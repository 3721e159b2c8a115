// Choosing rows in every list: a click, a shift-click range and the keys of
// a row's box work the same in each; what the chosen rows are for: servers
// removed in batches after a question that leads with the count, links and
// names copied; and on a phone the bar stays in sight with 32 px targets.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mockAndBrowser, newPage, signIn, PHONE, DESKTOP } from './harness.js';

const setup = mockAndBrowser();
const SMALL_PHONE = { width: 360, height: 740 };
const hex = (i, d) => (d + i.toString(16)).toUpperCase().padStart(32, '0');

// Each list with n items in the stand-in daemon, and the test ids of its parts.
const LISTS = [
  { view: 'downloads', prefix: 'dl', fill: (m, n) => { m.state.downloads = Array.from({ length: n }, (_, i) => ({
    name: 'file-' + i + '.bin', hash: hex(i, 'A'), done: '1', size: '1000', status: 'Downloading', priority: 'Normal' })); } },
  { view: 'search', prefix: 'result', fill: (m, n) => { m.state.results = Array.from({ length: n }, (_, i) => ({
    _serialNo: String(i), _filename: 'result-' + i + '.iso', _hash: hex(i, 'B'), _filesize: '1000', _source: String(n - i),
    _color: '' })); } },
  { view: 'shared', prefix: 'sh', fill: (m, n) => { m.state.shared = Array.from({ length: n }, (_, i) => ({
    _filename: 'shared-' + i + '.txt', _hash: hex(i, 'C'), _filesize: String(1000 + i), _priority: 'Normal' })); } },
  { view: 'servers', prefix: 'srv', fill: (m, n) => { m.state.servers = Array.from({ length: n }, (_, i) => ({
    ip: '192.0.2.' + (i + 1), port: '4661', name: 'server ' + i, users: String(1000 - i) })); } },
  { view: 'uploads', prefix: 'ul', fill: (m, n) => { m.state.uploads = Array.from({ length: n }, (_, i) => ({
    _client_hash: hex(i, 'D'), _filename: 'upload-' + i + '.bin', _client_name: 'peer ' + i, _uploaded_size: '10',
    _speed: String(100 - i), _upload_state: 'Uploading' })); } },
];

async function openList(list, n, viewport) {
  setup.mock.reset();
  list.fill(setup.mock, n);
  const page = await newPage(setup.browser, viewport);
  await signIn(page, setup.mock.url + '#' + list.view, 'admin', 'secret');
  await page.getByTestId(list.prefix + '-select').nth(Math.min(n, 50) - 1).waitFor();
  return page;
}

const chosen = (boxes) => boxes.evaluateAll((list) => list.map((b, i) => (b.checked ? i : -1)).filter((i) => i >= 0));

test('every list: a click chooses one row, a shift-click a range, Ctrl or a plain click one more, keys as clicks', async () => {
  // Steps on the rows in the order shown; each wants the rows then chosen.
  const steps = [
    { click: 1, want: [1] },
    { click: 4, modifiers: ['Shift'], want: [1, 2, 3, 4] },
    { click: 6, modifiers: ['Control'], want: [1, 2, 3, 4, 6] },
    { click: 2, want: [1, 3, 4, 6] },
    { click: 0, modifiers: ['Shift'], want: [0, 1, 2, 3, 4, 6] },
    { focus: 7, keys: ['Space'], want: [0, 1, 2, 3, 4, 6, 7] },
    { focus: 7, keys: ['ArrowUp', 'ArrowUp', 'Shift+ArrowUp'], want: [0, 1, 2, 3, 4, 5, 6, 7], focused: 4 },
    { focus: 3, keys: ['Shift+Space'], want: [0, 1, 2, 5, 6, 7] },
  ];
  for (const list of LISTS) {
    const page = await openList(list, 8);
    const boxes = page.getByTestId(list.prefix + '-select');
    for (const s of steps) {
      if (s.click !== undefined) await boxes.nth(s.click).click({ modifiers: s.modifiers || [] });
      else {
        await boxes.nth(s.focus).focus();
        for (const k of s.keys) await page.keyboard.press(k);
      }
      assert.deepEqual(await chosen(boxes), s.want, list.view + ' ' + JSON.stringify(s));
      if (s.focused !== undefined) {
        assert.equal(await boxes.nth(s.focused).evaluate((b) => b === document.activeElement), true,
          list.view + ': focus did not move');
      }
    }
    await page.getByTestId(list.prefix + '-selected-count').filter({ hasText: /^6 selected$/ }).waitFor();
    // Select all takes every row; a second time, none.
    await page.getByTestId(list.prefix + '-select-all').check();
    await page.getByTestId(list.prefix + '-selected-count').filter({ hasText: /^8 selected$/ }).waitFor();
    await page.getByTestId(list.prefix + '-select-all').uncheck();
    assert.deepEqual(await chosen(boxes), [], list.view);
    assert.deepEqual(page.errors, [], list.view);
    await page.context().close();
  }
});

test('every list: Select all with a filter chooses the rows it shows, its box says so, and clears them', async (t) => {
  for (const list of LISTS) {
    await t.test(list.view, async () => {
      const page = await openList(list, 120, undefined);
      const all = page.getByTestId(list.prefix + '-select-all');
      const count = page.getByTestId(list.prefix + '-selected-count');
      const table = list.view === 'search' ? 'results' : list.view;
      await page.getByTestId(table + '-filter').fill('11');
      const [, shown] = /^(\d+) of 120 /.exec(await page.getByTestId(table + '-count').textContent());
      await all.click();
      await count.filter({ hasText: new RegExp('^' + shown + ' selected$') }).waitFor();
      assert.equal(await all.isChecked(), true, 'every row shown is chosen');
      await all.click();
      await count.filter({ hasText: /^None selected$/ }).waitFor();
      assert.equal(await all.isChecked(), false);
      await page.context().close();
    });
  }
});

test('a range reaches across pages and stays chosen through a refresh, minus the rows that went', async () => {
  const list = LISTS.find((l) => l.view === 'shared');
  const page = await openList(list, 120, undefined);
  const boxes = page.getByTestId('sh-select');
  await boxes.nth(10).click();
  await page.getByTestId('shared-next-bottom').click();
  await page.getByTestId('sh-name').filter({ hasText: 'shared-50.txt' }).waitFor();
  await boxes.nth(4).click({ modifiers: ['Shift'] });
  await page.getByTestId('sh-selected-count').filter({ hasText: '45 selected' }).waitFor();
  setup.mock.state.shared = setup.mock.state.shared.filter((r) => r._filename !== 'shared-20.txt');
  await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  await page.getByTestId('sh-selected-count').filter({ hasText: '44 selected' }).waitFor();
  await page.context().close();
});

test('servers chosen are removed after a question with the count; the list read after tells which went', async () => {
  const page = await openList(LISTS.find((l) => l.view === 'servers'), 5);
  setup.mock.state.servers[1].kept = true;
  setup.mock.refused.add('amule_server_remove 192.0.2.3:4661');
  await page.getByTestId('srv-select-all').check();
  // Saying no sends nothing.
  await page.getByTestId('srv-bulk-remove').click();
  const asked = await page.locator('#confirm-text').textContent();
  assert.match(asked, /^Remove 5 servers from the list\? Among them: server 0, server 1, server 2 and 2 more\.$/);
  assert.equal(await page.getByTestId('confirm-yes').textContent(), 'Remove 5 servers');
  await page.getByTestId('confirm-no').click();
  assert.deepEqual(setup.mock.commands.filter((c) => c.startsWith('amule_server_remove')), []);

  await page.getByTestId('srv-bulk-remove').click();
  await page.getByTestId('confirm-yes').click();
  const said = page.getByTestId('notice').filter({ hasText: '3 removed, 1 kept by the daemon, 1 not removed.' });
  await said.waitFor();
  const text = await said.textContent();
  assert.match(text, /The daemon kept the server server 1\./);
  assert.match(text, /server 2: /);
  assert.deepEqual((await page.getByTestId('srv-name').allTextContents()).sort(), ['server 1', 'server 2']);
  // The two still listed stay chosen.
  await page.getByTestId('srv-selected-count').filter({ hasText: '2 selected' }).waitFor();
  await page.context().close();
});

test('many servers go in batches with progress, and Stop keeps the rest from being sent', async () => {
  const page = await openList(LISTS.find((l) => l.view === 'servers'), 250);
  setup.mock.slow.set('amule_server_remove', 5);
  await page.getByTestId('srv-select-all').check();
  await page.getByTestId('srv-bulk-remove').click();
  assert.match(await page.locator('#confirm-text').textContent(), /^Remove 250 servers from the list\?.* and 247 more\.$/);
  await page.getByTestId('confirm-yes').click();
  await page.getByTestId('srv-progress-line-text').filter({ hasText: /^Removing [\d,]+ of 250…$/ }).waitFor();
  await page.getByTestId('srv-progress-line-stop').click();
  const said = page.getByTestId('notice').filter({ hasText: /^Failed: [\d,]+ removed, [\d,]+ not sent\./ });
  await said.waitFor({ timeout: 30000 });
  const [, done, unsent] = /([\d,]+) removed, ([\d,]+) not sent/.exec(await said.textContent());
  const sent = setup.mock.commands.filter((c) => c.startsWith('amule_server_remove')).length;
  assert.ok(sent < 250 && sent % 100 === 0, sent + ' sent');
  assert.equal(Number(done), sent);
  assert.equal(Number(unsent), 250 - sent);
  assert.equal(setup.mock.state.servers.length, 250 - sent);
  await page.context().close();
});

test('copying what is chosen: links of shared files, names of uploads; by hand where the browser refuses', async () => {
  const cases = [
    { view: 'shared', button: 'sh-copy-links', box: 'sh-copy-box',
      change: (m) => { m.state.shared[2]._filesize = ''; },
      want: [0, 1].map((i) => 'ed2k://|file|shared-' + i + '.txt|' + (1000 + i) + '|' + hex(i, 'C') + '|/').join('\n'),
      said: '2 links copied. 1 file has no link: its size or hash is not known.' },
    { view: 'uploads', button: 'ul-copy-names', box: 'ul-copy-box',
      change: (m) => { m.state.uploads[2]._filename = 'upload-0.bin'; },
      want: 'upload-0.bin\nupload-1.bin', said: '2 file names copied.' },
  ];
  for (const c of cases) {
    for (const refused of [false, true]) {
      const list = LISTS.find((l) => l.view === c.view);
      setup.mock.reset();
      list.fill(setup.mock, 3);
      c.change(setup.mock);
      const page = await newPage(setup.browser);
      if (refused) {
        await page.addInitScript(() => {
          Object.defineProperty(navigator, 'clipboard', { value: undefined });
          document.execCommand = () => false;
        });
      } else await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
      await signIn(page, setup.mock.url + '#' + c.view, 'admin', 'secret');
      await page.getByTestId(list.prefix + '-select').nth(2).waitFor();
      await page.getByTestId(c.button).click();
      await page.getByTestId('notice').filter({ hasText: 'Select one or more rows first.' }).waitFor();
      await page.getByTestId(list.prefix + '-select-all').check();
      await page.getByTestId(c.button).click();
      if (!refused) {
        await page.getByTestId('notice').filter({ hasText: c.said }).waitFor();
        const lines = (await page.evaluate(() => navigator.clipboard.readText())).split('\n').sort().join('\n');
        assert.equal(lines, c.want, c.view);
        assert.equal(await page.getByTestId(c.box).isVisible(), false);
      } else {
        await page.getByTestId('notice').filter({ hasText: 'select the text below and copy it by hand' }).waitFor();
        const box = page.getByTestId(c.box);
        assert.equal((await box.inputValue()).split('\n').sort().join('\n'), c.want, c.view);
        assert.equal(await box.evaluate((b) => b.selectionEnd - b.selectionStart), (await box.inputValue()).length);
      }
      await page.context().close();
    }
  }
});

test('the bar of the chosen rows stays in sight down the list; on a phone its controls are 32 px targets', async () => {
  for (const viewport of [PHONE, SMALL_PHONE, DESKTOP]) {
    for (const list of LISTS.filter((l) => ['shared', 'servers', 'uploads'].includes(l.view))) {
      const page = await openList(list, 50, viewport);
      const boxes = page.getByTestId(list.prefix + '-select');
      await boxes.first().click();
      await boxes.nth(49).scrollIntoViewIfNeeded();
      await boxes.nth(49).click({ modifiers: ['Shift'] });
      const bar = await page.getByTestId(list.prefix + '-bulk').boundingBox();
      const header = await page.locator('.top').boundingBox();
      assert.ok(bar.y >= Math.max(0, header.y + header.height) - 1 && bar.y + bar.height <= viewport.height,
        list.view + ' bar at ' + bar.y + ' at ' + viewport.width);
      await page.getByTestId(list.prefix + '-selected-count').filter({ hasText: '50 selected' }).waitFor();
      if (viewport === DESKTOP) {
        await page.context().close();
        continue;
      }
      const small = await page.getByTestId('view-' + list.view)
        .locator('tbody input:visible, tbody button:visible, .bulk input:visible, .bulk button:visible')
        .evaluateAll((nodes) => nodes.map((n) => [n.dataset.testid, Math.round(n.getBoundingClientRect().width),
          Math.round(n.getBoundingClientRect().height)]).filter(([, w, h]) => w < 32 || h < 32));
      assert.deepEqual(small, [], list.view + ' at ' + viewport.width);
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, list.view + ' is wider than the screen by ' + overflow);
      await page.context().close();
    }
  }
});
