// The page's behaviour against the stand-in gateway, where the test decides
// what the daemon says: lists sorted and filtered (and the choice kept),
// 1,000 downloads, the speed graph, busy states, a stopped service, an
// ended session, the address bar and the phone's tab bar.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mockAndBrowser, newPage, signIn, openTab, screenshot, PHONE, DESKTOP, VIEWS,
  expectStoppedView } from './harness.js';

const setup = mockAndBrowser();

function download(i, extra = {}) {
  const hash = i.toString(16).toUpperCase().padStart(32, '0');
  return { name: 'file-' + String(i).padStart(4, '0') + '.bin', hash, done: String(i * 1000),
    size: String(1000000 + i), status: i % 3 ? 'Downloading' : 'Paused', priority: 'Normal', ...extra };
}

const names = (page) => page.getByTestId('dl-name').allTextContents();

test('a list sorts by its headers, narrows by its filter and keeps both after a reload', async () => {
  setup.mock.state.downloads.push(download(2, { name: 'beta.iso', size: '300' }),
    download(1, { name: 'Alpha.iso', size: '2000' }), download(3, { name: 'gamma.mkv', size: '1000' }));
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url + '#downloads', 'admin', 'secret');
  await page.getByTestId('download-row').nth(2).waitFor();
  const table = page.getByTestId('downloads-table');
  const cases = [
    { click: 'sort-name', want: ['Alpha.iso', 'beta.iso', 'gamma.mkv'], sort: 'ascending' },
    { click: 'sort-name', want: ['gamma.mkv', 'beta.iso', 'Alpha.iso'], sort: 'descending' },
    { click: 'sort-size', want: ['beta.iso', 'gamma.mkv', 'Alpha.iso'], sort: 'ascending' },
  ];
  for (const c of cases) {
    // The stored choice may already sort by name: click until the wanted direction shows.
    for (let i = 0; i < 2; i++) {
      await table.getByTestId(c.click).click();
      if (await table.locator('th', { has: page.getByTestId(c.click) }).getAttribute('aria-sort') === c.sort) break;
    }
    assert.deepEqual(await names(page), c.want, c.click + ' ' + c.sort);
  }
  await page.getByTestId('downloads-filter').fill('ISO');
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="download-row"]').length === 2);
  assert.deepEqual(await names(page), ['beta.iso', 'Alpha.iso']);
  assert.match(await page.getByTestId('downloads-count').textContent(), /2 of 3 downloads/);

  await page.reload();
  await page.getByTestId('download-row').first().waitFor();
  assert.equal(await page.getByTestId('downloads-filter').inputValue(), 'ISO');
  assert.deepEqual(await names(page), ['beta.iso', 'Alpha.iso']);
  assert.equal(await table.locator('th', { has: page.getByTestId('sort-size') }).getAttribute('aria-sort'),
    'ascending');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('1,000 downloads render, and a refresh touches only what changed', async () => {
  for (let i = 1; i <= 1000; i++) setup.mock.state.downloads.push(download(i));
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url + '#status', 'admin', 'secret');
  await page.evaluate(() => localStorage.clear());
  await openTab(page, 'downloads');
  await page.getByTestId('downloads-count').filter({ hasText: '1,000 downloads' }).waitFor();
  // A page of rows is drawn, not the whole list.
  assert.equal(await page.getByTestId('download-row').count(), 50);
  // Ten downloads on the page shown move on; the next refresh rewrites their cells and nothing else.
  for (let i = 1; i <= 10; i++) setup.mock.state.downloads[i * 4].done = String(500000 + i);
  const changed = await page.evaluate(() => new Promise((resolve) => {
    const body = document.querySelector('[data-testid="downloads-rows"]');
    let mutations = 0;
    const watch = new MutationObserver((list) => { mutations += list.length; });
    watch.observe(body, { subtree: true, childList: true, characterData: true, attributes: true });
    const done = () => { watch.disconnect(); resolve(mutations); };
    document.querySelector('[data-testid="dl-filter-all"]').click();
    setTimeout(done, 1500);
  }));
  const timings = await page.evaluate(() => performance.getEntriesByName('render:downloads')
    .map((m) => Math.round(m.duration)));
  const resort = await page.evaluate(() => {
    const begun = performance.now();
    document.querySelector('[data-testid="downloads-table"] [data-testid="sort-name"]').click();
    return Math.round(performance.now() - begun);
  });
  console.log('# 1000-row render timings (ms), first then refreshes: ' + timings.join(', ')
    + '; reversing the order: ' + resort);
  assert.ok(timings.length >= 2, 'render timings recorded');
  // Each changed row rewrites a few cells (size done, bar, percent); far below one per row.
  assert.ok(changed > 0 && changed < 200, 'mutations on refresh: ' + changed);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the speed graph draws the speeds the refreshes saw, and keeps them across a reload', async () => {
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url + '#status', 'admin', 'secret');
  await page.evaluate(() => localStorage.removeItem('speed-samples'));
  setup.mock.speeds = [[102400, 10240], [204800, 20480], [307200, 0], [51200, 5120]];
  const seen = [];
  for (const view of ['uploads', 'servers', 'status', 'uploads']) {
    await openTab(page, view);
    seen.push(await page.getByTestId('speed-down').textContent());
  }
  assert.deepEqual(seen, ['100 KiB/s', '200 KiB/s', '300 KiB/s', '50.0 KiB/s']);
  await page.reload();
  await openTab(page, 'status');
  await page.waitForFunction(() => Number(document.querySelector('[data-testid="speed-graph"]')
    .dataset.samples) >= 5);
  const series = await page.locator('[data-testid="speed-graph"] polyline').evaluateAll((lines) =>
    Object.fromEntries(lines.map((l) => [l.dataset.series, l.dataset.values.split(',').map(Number)])));
  const run = (list, want) => list.join(',').includes(want.join(','));
  assert.ok(run(series.download, [102400, 204800, 307200, 51200]), series.download.join(','));
  assert.ok(run(series.upload, [10240, 20480, 0, 5120]), series.upload.join(','));
  const axis = await page.locator('[data-testid="speed-graph"] text').allTextContents();
  assert.ok(axis.includes('Time (minutes ago)') && axis.some((t) => /KiB\/s$/.test(t)), axis.join('|'));
  await screenshot(page, 'mock-desktop-graph');
  await page.context().close();
});

test('service buttons say Stopping… and Starting… while busy, and a click on a busy button sends nothing', async () => {
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url + '#service', 'admin', 'secret');
  setup.mock.slow.set('amule_shutdown', 1500).set('amule_startup', 1500);
  await page.getByTestId('service-stop').click();
  await page.getByTestId('confirm-yes').click();
  const stop = page.getByTestId('service-stop');
  await page.waitForFunction(() => document.querySelector('[data-testid="service-stop"]').textContent === 'Stopping…');
  assert.equal(await stop.isDisabled(), true);
  assert.equal(await stop.getAttribute('aria-busy'), 'true');
  await page.getByTestId('service-banner').waitFor();
  assert.equal(setup.mock.commands.filter((c) => c === 'amule_shutdown').length, 1);

  await page.getByTestId('banner-start').click();
  await page.getByTestId('banner-start').click({ force: true }).catch(() => {});
  await page.waitForFunction(() => document.querySelector('[data-testid="banner-start"]').textContent === 'Starting…');
  await page.getByTestId('service-banner').waitFor({ state: 'hidden' });
  assert.equal(setup.mock.commands.filter((c) => c === 'amule_startup').length, 1, 'sent once');
  await page.getByTestId('notice').filter({ hasText: 'The download service is running.' }).waitFor();
  // Earlier messages stay readable in the history.
  await page.getByTestId('message-history').click();
  const history = await page.getByTestId('history-list').textContent();
  assert.match(history, /The download service is running\.[^]*The download service is stopped\./);
  await page.keyboard.press('Escape');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('new ports are said to apply after a restart while the daemon still uses the old ones', async () => {
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url + '#settings', 'admin', 'secret');
  await page.getByTestId('set-port-tcp').fill('5000');
  await page.getByTestId('set-port-udp').fill('5001');
  await page.getByTestId('save-port').click();
  const notice = page.getByTestId('notice').filter({ hasText: 'Ports saved' });
  await notice.waitFor();
  assert.match(await notice.textContent(),
    /apply after a restart of the service; until then the daemon uses TCP port 4662 and UDP port 4672/);
  await page.getByTestId('current-port')
    .filter({ hasText: 'UDP port 5001. They apply after a restart of the service; until then the daemon uses TCP port 4662' })
    .waitFor();
  setup.mock.state.settings.tcpInUse = '5000';
  setup.mock.state.settings.udpInUse = '5001';
  await page.getByTestId('set-port-tcp').fill('5000');
  await page.getByTestId('save-port').click();
  await page.getByTestId('notice').filter({ hasText: 'Ports saved', hasNotText: 'restart' }).waitFor();
  await page.context().close();
});

test('the folder form names the download area and refuses a folder outside it', async () => {
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url + '#settings', 'admin', 'secret');
  await page.getByTestId('download-area').filter({ hasText: 'Download area: /share/Download.' }).waitFor();
  assert.equal(await page.getByTestId('set-dir').getAttribute('placeholder'), '/share/Download/Incoming');
  for (const dir of ['/etc', '/share/Downloads', '/share']) {
    await page.getByTestId('set-dir').fill(dir);
    await page.getByTestId('save-dir').click();
    // Told beside the folder field, and held until the folder changes.
    await page.getByTestId('field-error').filter({ hasText: 'inside the download area /share/Download.' }).waitFor();
  }
  assert.deepEqual(setup.mock.commands.filter((c) => c.startsWith('amule_set_dir')), []);
  await page.getByTestId('set-dir').fill('/share/Download/Films');
  await page.getByTestId('save-dir').click();
  await page.getByTestId('notice').filter({ hasText: 'Folders saved.' }).waitFor();
  assert.deepEqual(setup.mock.commands.filter((c) => c.startsWith('amule_set_dir')),
    ['amule_set_dir /share/Download/Films']);
  await page.context().close();
});

test('a network switched off in the daemon reads Disabled and offers no Connect', async () => {
  setup.mock.state.kad = 'Disabled';
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url + '#status', 'admin', 'secret');
  await page.getByTestId('net-state-kad').filter({ hasText: 'Disabled' }).waitFor();
  assert.equal(await page.getByTestId('net-connect-kad').isVisible(), false);
  assert.equal(await page.getByTestId('net-disconnect-kad').isVisible(), false);
  setup.mock.state.kad = 'Not running';
  await page.getByTestId('net-connect-kad').waitFor();
  await page.context().close();
});

test('a server change tells what the daemon changed and what it kept', async () => {
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url + '#servers', 'admin', 'secret');
  await page.getByTestId('srv-modify').first().click();
  await page.getByTestId('srv-modify-priority').selectOption('high');
  await page.getByTestId('srv-modify-name').fill('New name');
  await page.getByTestId('srv-modify-save').click();
  const notice = page.getByTestId('notice').filter({ hasText: 'Server changed: priority high; but the daemon kept' });
  await notice.waitFor();
  assert.match(await notice.getAttribute('class'), /\berror\b/);
  assert.match(await notice.textContent(), /name \(unchanged; to rename it, remove the server and add it again/);
  assert.equal(await page.getByTestId('srv-modify-name').inputValue(), 'New name', 'the form stays with its values');
  await page.context().close();
});

test('a rename that would leave its folder is refused on the page, its form kept', async () => {
  setup.mock.state.shared.push({ _filename: 'notes.txt', _hash: 'A'.repeat(32), _filesize: '10', _priority: 'Normal' });
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url + '#shared', 'admin', 'secret');
  await page.getByTestId('sh-rename').click();
  for (const name of ['../notes.txt', 'a/b', '..', 'tab\there', 'x'.repeat(256)]) {
    await page.getByTestId('sh-rename-input').fill(name);
    await page.getByTestId('sh-rename-save').click();
    // Said next to the field, until the name is changed.
    const error = page.getByTestId('field-error').filter({ hasText: 'Not renamed: a file name has 1 to 255 bytes' });
    await error.waitFor();
    assert.equal(await page.getByTestId('sh-rename-input').getAttribute('aria-invalid'), 'true');
    assert.equal(await page.getByTestId('sh-rename-input').inputValue(), name, 'the typed name is kept');
    await page.getByTestId('sh-rename-input').press('End');
    await page.keyboard.type('x');
    await error.waitFor({ state: 'hidden' });
  }
  assert.deepEqual(setup.mock.commands.filter((c) => c.startsWith('amule_filename_set')), []);
  await page.context().close();
});

test('an ended session says so, leaves no message behind and returns to the same view', async () => {
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url + '#servers', 'admin', 'secret');
  await page.getByTestId('server-row').first().waitFor();
  await page.getByTestId('server-ip').fill('1.2.3');
  await page.getByTestId('server-port').fill('4661');
  await page.getByTestId('server-add').click();
  await page.getByTestId('field-error').filter({ hasText: 'four numbers' }).waitFor();
  setup.mock.sessionValid = false;
  await page.getByTestId('tab-settings').click();
  await page.getByTestId('login-note').filter({ hasText: 'Your session ended — sign in again' }).waitFor();
  assert.equal(await page.getByTestId('message-bar').isVisible(), false);
  await page.goBack();
  await page.getByTestId('login-user').fill('admin');
  await page.getByTestId('login-password').fill('secret');
  await page.getByTestId('login-submit').click();
  await page.getByTestId('view-servers').waitFor();
  assert.match(page.url(), /#servers$/);
  await page.getByTestId('server-row').first().waitFor();
  await page.context().close();
});

test('Back and Forward move between views, and the address names the view', async () => {
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url, 'admin', 'secret');
  for (const id of ['downloads', 'search', 'settings']) await openTab(page, id);
  const steps = [['goBack', 'search'], ['goBack', 'downloads'], ['goForward', 'search']];
  for (const [step, id] of steps) {
    await page[step]();
    await page.getByTestId('view-' + id).waitFor();
    assert.match(page.url(), new RegExp('#' + id + '$'));
    assert.equal(await page.getByTestId('tab-' + id).getAttribute('aria-selected'), 'true');
  }
  await page.context().close();
});

test('on a phone every tab can be seen and reached, and lists become cards', async () => {
  setup.mock.state.downloads.push(download(1), download(3, { status: 'Complete', done: '1000003' }));
  const page = await newPage(setup.browser, PHONE);
  await signIn(page, setup.mock.url, 'admin', 'secret');
  // The tabs are one line that scrolls sideways; the header is one line too.
  const tabsBox = await page.locator('#tabs').boundingBox();
  const tabHeight = (await page.getByTestId('tab-status').boundingBox()).height;
  assert.ok(tabsBox.height < 2 * tabHeight, 'tabs on more than one line: ' + tabsBox.height);
  assert.ok((await page.locator('.topbar').boundingBox()).height <= 56, 'header on more than one line');
  for (const id of VIEWS) {
    const tab = page.getByTestId('tab-' + id);
    await tab.scrollIntoViewIfNeeded();
    const box = await tab.boundingBox();
    assert.ok(box && box.x >= 0 && box.x + box.width <= PHONE.width, id + ' tab is off screen');
    await tab.click();
    await page.getByTestId('view-' + id).waitFor();
  }
  await openTab(page, 'downloads');
  await page.getByTestId('download-row').nth(1).waitFor();
  const row = page.getByTestId('download-row').first();
  assert.equal(await row.evaluate((r) => getComputedStyle(r).display), 'grid');
  await screenshot(page, 'mock-phone-downloads');
  await page.context().close();
});

test('a stopped service: one banner on every view, no rows, and Start brings the lists back', async () => {
  setup.mock.state.downloads.push(download(1));
  setup.mock.state.running = false;
  for (const viewport of [DESKTOP, PHONE]) {
    const page = await newPage(setup.browser, viewport);
    await signIn(page, setup.mock.url, 'admin', 'secret');
    for (const id of VIEWS) {
      await expectStoppedView(page, id);
    }
    if (viewport === DESKTOP) {
      // Nothing can be edited that cannot be saved, and the views say why; the service view still acts.
      for (const [id, controls] of [['settings', ['set-nickname', 'save-nickname']],
        ['downloads', ['ed2k-links', 'ed2k-add']], ['search', ['search-keywords', 'search-submit']],
        ['servers', ['server-ip', 'server-add']]]) {
        await openTab(page, id);
        await page.getByTestId('view-' + id).getByTestId('stopped-note').waitFor();
        for (const c of controls) assert.equal(await page.getByTestId(c).isDisabled(), true, id + ' ' + c);
        if (id === 'downloads') assert.equal(await page.getByTestId('dl-bulk').isVisible(), false, 'a bulk bar over no list');
      }
      await openTab(page, 'service');
      assert.equal(await page.getByTestId('service-start').isDisabled(), false);
    }
    if (viewport === PHONE) {
      await openTab(page, 'downloads');
      await page.getByTestId('banner-start').click();
      await page.getByTestId('service-banner').waitFor({ state: 'hidden' });
      await page.getByTestId('download-row').first().waitFor();
    }
    await page.context().close();
  }
  assert.deepEqual(setup.mock.commands.filter((c) => c.startsWith('amule_startup')), ['amule_startup']);
});

test('a daemon that cannot be asked is said so, and its silence is never shown as empty lists', async () => {
  setup.mock.state.unreachable = 'the daemon refused the password.';
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url, 'admin', 'secret');
  // The first refresh also asks for the status alone: a hanging daemon is told within one command's time.
  await page.getByTestId('banner').filter({ hasText: 'could not be asked' }).waitFor();
  assert.ok(setup.mock.commands.includes('amule_status'), setup.mock.commands.join(', '));
  for (const id of ['downloads', 'servers', 'shared']) {
    await openTab(page, id);
    await page.getByTestId('banner').filter({ hasText: 'could not be asked: The daemon refused the password.' })
      .waitFor();
    assert.equal(await page.getByTestId('view-' + id).getByTestId('empty').count(), 0, id + ' claims an empty list');
    assert.equal(await page.getByTestId('view-' + id).locator('tbody tr').count(), 0);
  }
  assert.equal(await page.getByTestId('service-banner').isVisible(), false, 'not the stopped service');
  // Each command would wait for the daemon in turn: until it answers, only its status is asked.
  setup.mock.commands.length = 0;
  await openTab(page, 'settings');
  assert.deepEqual(setup.mock.commands, ['amule_status']);
  // A daemon that hangs answers late: the late answer of an action sent from
  // the view left behind must not take the banner away from the view now shown.
  await openTab(page, 'downloads');
  setup.mock.slow.set('amule_show_dl_complete', 1500).set('amule_status', 300);
  const late = page.waitForResponse((r) => r.url().includes('cmdgate')
    && r.request().postData().includes('amule_clear_completed'));
  await page.getByTestId('dl-clear-completed').click();
  await openTab(page, 'service');
  await page.getByTestId('banner').filter({ hasText: 'could not be asked' }).waitFor();
  await late;
  await page.waitForTimeout(100);
  assert.equal(await page.getByTestId('banner').isVisible(), true, 'the banner stays after a late answer');
  setup.mock.slow.clear();
  setup.mock.state.unreachable = null;
  await openTab(page, 'servers');
  await page.getByTestId('banner').waitFor({ state: 'hidden' });
  await page.getByTestId('server-row').first().waitFor({ timeout: 2000 });
  await page.getByTestId('net-ed2k').filter({ hasText: 'eD2k connected' }).waitFor();
  await page.context().close();
});

test('a slow gateway shows a placeholder first, and a double click sends an action once', async () => {
  setup.mock.state.downloads.push(download(1));
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url + '#status', 'admin', 'secret');
  setup.mock.slow.set('amule_show_dl', 1500).set('amule_download_pause', 1000);
  await page.getByTestId('tab-downloads').click();
  await page.getByTestId('view-downloads').getByTestId('loading').waitFor();
  const pause = page.getByTestId('dl-pause');
  await pause.waitFor();
  await pause.dblclick();
  assert.equal(await pause.isDisabled(), true, 'busy while the answer is awaited');
  await page.getByTestId('notice').filter({ hasText: 'Paused file-0001.bin.' }).waitFor();
  assert.equal(setup.mock.commands.filter((c) => c.startsWith('amule_download_pause')).length, 1);
  await page.context().close();
});
