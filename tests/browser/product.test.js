// The page against the real product: scripts/demo builds it, lays out an
// appliance root with the simulated daemon and serves it with lighttpd on
// loopback. Each test does what a user would do, in one signed-in browser.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, newPage, startDemo, signIn, openTab, screenshot, PHONE, DESKTOP, REPO,
  VIEWS, expectStoppedView }
  from './harness.js';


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

// The latest message says text; kind 'ok' is green, 'error' red.
async function noticeSays(text, kind = 'ok') {
  const notice = page.getByTestId('notice').filter({ hasText: text }).first();
  await notice.waitFor();
  assert.match(await notice.getAttribute('class'), new RegExp('\\b' + kind + '\\b'),
    text + ' should be shown as ' + kind);
  return notice;
}

function link(name, size, hashDigit) {
  return 'ed2k://|file|' + encodeURIComponent(name) + '|' + size + '|' + hashDigit.repeat(32) + '|/';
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
  await page.getByTestId('net-state-ed2k').filter({ hasText: 'Not connected' }).waitFor();
  await page.getByTestId('statistics-kv').first().waitFor();
  await page.getByTestId('net-connect-ed2k').click();
  await noticeSays('Connecting to eD2k.');
  await page.getByTestId('net-ed2k').filter({ hasText: 'eD2k connected' }).waitFor();
  await page.getByTestId('net-connect-kad').click();
  await page.getByTestId('net-kad').filter({ hasText: 'Kad connected' }).waitFor();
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
  await noticeSays('Downloading Ocean Waves 10h.mp3.');
  // A result already downloading offers no second download.
  await result.getByTestId('result-color').filter({ hasText: 'In your downloads' }).waitFor();
  assert.equal(await result.getByTestId('result-download').isVisible(), false);

  await showAllDownloads();
  const row = downloadRow('Ocean Waves 10h.mp3');
  await row.waitFor();
  await page.waitForFunction(() => {
    const bar = [...document.querySelectorAll('[data-testid="download-row"]')]
      .find((r) => r.textContent.includes('Ocean Waves'))?.querySelector('[role="progressbar"]');
    return bar && Number(bar.getAttribute('aria-valuenow')) > 0;
  }, null, { timeout: 30000 });
  await screenshot(page, 'desktop-downloads');

  await row.getByTestId('dl-pause').click();
  await row.getByTestId('dl-status').filter({ hasText: 'Paused' }).waitFor();
  assert.equal(await row.getByTestId('dl-pause').isVisible(), false, 'Pause offered on a paused download');
  await row.getByTestId('dl-resume').click();
  await row.getByTestId('dl-status').filter({ hasText: /Downloading|Waiting/ }).waitFor();
  await row.getByTestId('dl-cancel').click();
  assert.match(await page.getByTestId('confirm').textContent(), /Cancel Ocean Waves 10h\.mp3\?/);
  await confirmYes();
  await row.waitFor({ state: 'detached' });
});

test('links: the refused ones stay in the box, the accepted ones leave it', async () => {
  await showAllDownloads();
  // As pasted from a web page: the file name holds blanks, not %20.
  const good = 'ed2k://|file|Web Test One.bin|9000000|' + '1'.repeat(32) + '|/';
  const bad = 'ed2k://|file|broken link|/';
  await page.getByTestId('ed2k-links').fill(good + '\n' + bad);
  await page.getByTestId('ed2k-add').click();
  const notice = await noticeSays('1 link added; 1 link refused', 'error');
  assert.match(await notice.textContent(), /The 2nd link: Not a valid ed2k link \(ed2k:\/\/\|file\|/);
  assert.equal(await page.getByTestId('ed2k-links').inputValue(), bad);
  await downloadRow('Web Test One.bin').waitFor();
});

test('a bulk action gives one summary, skipping what the state does not allow', async () => {
  await showAllDownloads();
  const links = [link('Tiny first.txt', 1000, '2')];
  for (const d of '345678') links.push(link('Big ' + d + '.bin', 900000000, d));
  await page.getByTestId('ed2k-links').fill(links.join('\n'));
  await page.getByTestId('ed2k-add').click();
  await noticeSays('7 links added.');
  assert.equal(await page.getByTestId('ed2k-links').inputValue(), '');
  await downloadRow('Tiny first.txt').getByTestId('dl-status').filter({ hasText: 'Complete' })
    .waitFor({ timeout: 30000 });
  // Web Test One.bin is there too: pause it first, so that it counts as already paused.
  await downloadRow('Web Test One.bin').getByTestId('dl-pause').click();
  await downloadRow('Web Test One.bin').getByTestId('dl-status').filter({ hasText: 'Paused' }).waitFor();
  await page.getByTestId('dl-select-all').check();
  await page.getByTestId('dl-bulk-pause').click();
  await noticeSays('6 paused, 1 already finished, 1 already paused.');
  assert.equal(await page.getByTestId('notice').count(), 1, 'one message for the whole action');
  for (const d of '345678') {
    await downloadRow('Big ' + d + '.bin').getByTestId('dl-status').filter({ hasText: 'Paused' }).waitFor();
  }
  // Nothing left to pause: a note, neither a success nor a failure.
  await page.getByTestId('dl-bulk-pause').click();
  await noticeSays('1 already finished, 7 already paused.', 'info');
  await page.getByTestId('dl-bulk-priority').selectOption('high');
  await page.getByTestId('dl-bulk-priority-set').click();
  await noticeSays('7 set to high, 1 already finished.');
  await page.getByTestId('dl-filter-finished').click();
  await downloadRow('Big 3.bin').waitFor({ state: 'detached' });
  await downloadRow('Tiny first.txt').waitFor();
  // The daemon says nothing when it clears: the list read in the same request tells.
  await page.getByTestId('dl-clear-completed').click();
  await noticeSays('1 finished download cleared from the list.');
  await downloadRow('Tiny first.txt').waitFor({ state: 'detached' });
  await page.getByTestId('dl-clear-completed').click();
  await noticeSays('There were no finished downloads to clear.', 'info');
  await page.getByTestId('dl-filter-all').click();
});

test('settings are filled in, checked on the page and read back', async () => {
  await openTab(page, 'settings');
  await page.getByTestId('current-port-kv').waitFor();
  assert.match(await page.getByTestId('set-port-tcp').inputValue(), /^\d+$/, 'the form shows the port');
  await page.getByTestId('set-nickname').fill('Web Tester');
  await page.getByTestId('save-nickname').click();
  await noticeSays('Nickname saved.');
  await page.getByTestId('current-nickname').filter({ hasText: 'Web Tester' }).waitFor();

  await page.getByTestId('set-maxconn').fill('321');
  await page.getByTestId('save-maxconn').click();
  await page.getByTestId('current-maxconn').filter({ hasText: '321' }).waitFor();

  await page.getByTestId('set-bw-up').fill('42');
  await page.getByTestId('save-bwlimits').click();
  await page.getByTestId('current-bwlimits').filter({ hasText: '42' }).waitFor();

  // A port outside the daemon's range is refused here, with the range, and kept in the form.
  await page.getByTestId('set-port-tcp').fill('80');
  await page.getByTestId('save-port').click();
  await page.getByTestId('field-error').filter({ hasText: 'The TCP port must be a whole number from 1,024 to 65,535.' })
    .waitFor();
  assert.equal(await page.getByTestId('set-port-tcp').inputValue(), '80');
  await screenshot(page, 'desktop-settings');
});

test('servers: added, changed with the small form, connected, a failure shown red, removed', async () => {
  await openTab(page, 'servers');
  await page.getByTestId('server-ip').fill('203.0.113.50');
  await page.getByTestId('server-port').fill('4242');
  await page.getByTestId('server-name').fill('Web Test Server');
  await page.getByTestId('server-add').click();
  await noticeSays('Server 203.0.113.50:4242 added.');
  const row = page.getByTestId('server-row').filter({ hasText: 'Web Test Server' });
  await row.waitFor();
  assert.match(await row.getByTestId('srv-address').textContent(), /203\.0\.113\.50:4242/);
  await screenshot(page, 'desktop-servers');

  // The same server again: the daemon refuses, and the page says so in red, never "OK".
  await page.getByTestId('server-ip').fill('203.0.113.50');
  await page.getByTestId('server-port').fill('4242');
  await page.getByTestId('server-add').click();
  const refused = await noticeSays('Server not added', 'error');
  assert.doesNotMatch(await refused.textContent(), /\bOK\b/);
  assert.equal(await refused.evaluate((n) => getComputedStyle(n).color), 'rgb(198, 40, 40)', 'not red');

  await row.getByTestId('srv-modify').click();
  await page.getByTestId('srv-modify-priority').selectOption('low');
  await page.getByTestId('srv-modify-save').click();
  await noticeSays('Server changed: priority low.');
  await row.getByTestId('srv-priority').filter({ hasText: 'Low' }).waitFor();
  await row.getByTestId('srv-connect').click();
  await row.getByTestId('srv-state').filter({ hasText: /^.?Connected/ }).waitFor();

  const before = await page.getByTestId('server-row').count();
  await page.getByTestId('server-url').fill('http://lists.example.org/server.met');
  await page.getByTestId('server-url-add').click();
  await noticeSays('Server list fetched: 2 servers added.');
  await page.waitForFunction((n) => document.querySelectorAll('[data-testid="server-row"]').length > n,
    before);
  // The same list again adds nothing: not a success, whatever the daemon's OK.
  await page.getByTestId('server-url-add').click();
  await noticeSays('No server added yet.', 'info');

  await row.getByTestId('srv-remove').click();
  assert.match(await page.getByTestId('confirm').textContent(), /Web Test Server/);
  await confirmYes();
  await noticeSays('Server removed: Web Test Server.');
  await row.waitFor({ state: 'detached' });
});

test('shared files: details, priority, a refused rename keeps its form, then a rename', async () => {
  await openTab(page, 'shared');
  const row = page.getByTestId('shared-row').first();
  await row.waitFor();
  await row.getByTestId('sh-details').click();
  await page.getByTestId('details-list').filter({ hasText: 'Hash' }).waitFor();
  const shown = await page.getByTestId('details-list').first().textContent();
  assert.match(shown, /Size[\d.]+ KiB \([\d,]+ bytes\)/, 'the size is readable');
  await page.getByTestId('details-close').click();

  await row.getByTestId('sh-priority-select').selectOption('veryhigh');
  await row.getByTestId('sh-priority').filter({ hasText: /very high/i }).waitFor();

  const hash = await row.getAttribute('data-hash');
  const renamed = page.locator('[data-testid="shared-row"][data-hash="' + hash + '"]');
  await row.getByTestId('sh-rename').click();
  await renamed.getByTestId('sh-rename-input').fill('no/slashes allowed.txt');
  await renamed.getByTestId('sh-rename-save').click();
  await renamed.getByTestId('field-error').filter({ hasText: 'Not renamed' }).waitFor();
  assert.equal(await renamed.getByTestId('sh-rename-form').isVisible(), true);
  assert.equal(await renamed.getByTestId('sh-rename-input').inputValue(), 'no/slashes allowed.txt');

  await renamed.getByTestId('sh-rename-input').fill('Renamed by the page test.txt');
  await renamed.getByTestId('sh-rename-save').click();
  await renamed.getByTestId('sh-name').filter({ hasText: 'Renamed by the page test.txt' }).waitFor();
  await renamed.getByTestId('sh-rename-form').waitFor({ state: 'hidden' });

  // A delete is checked against the list read in the same request.
  const tiny = page.getByTestId('shared-row').filter({ hasText: 'Tiny first.txt' });
  await tiny.getByTestId('sh-delete').click();
  assert.match(await page.getByTestId('confirm').textContent(), /Delete Tiny first\.txt\?/);
  await confirmYes();
  await noticeSays('Deleted Tiny first.txt.');
  await tiny.waitFor({ state: 'detached' });
});

test('a file whose name carries markup shows the markup as text and runs nothing', async () => {
  await openTab(page, 'search');
  await page.getByTestId('search-keywords').fill('holiday');
  await page.getByTestId('search-submit').click();
  const name = '<script>alert(1)</script> Holiday.avi';
  const result = page.getByTestId('result-row').filter({ hasText: name });
  await result.waitFor();
  await result.getByTestId('result-download').click();
  await noticeSays('Downloading ' + name);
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

  // A search that finds nothing says so.
  await page.getByTestId('search-keywords').fill('holiday zzzznothing');
  await page.getByTestId('search-submit').click();
  await page.getByTestId('view-search').getByTestId('empty').filter({ hasText: 'No files match' }).waitFor();

  await page.getByTestId('search-keywords').fill('holiday');
  for (const id of ['search-avail', 'search-minsize', 'search-maxsize', 'search-ext']) {
    await page.getByTestId(id).fill('');
  }
  await page.getByTestId('search-filetype').selectOption('');
  await page.getByTestId('search-submit').click();
  await page.getByTestId('search-answer').filter({ hasText: 'no filters' }).waitFor();
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="result-row"]').length === 3);
});

async function seriousFindings(p) {
  if (!await p.evaluate(() => !!window.axe)) {
    const source = fs.readFileSync(path.join(REPO, 'node_modules/axe-core/axe.min.js'), 'utf8');
    await p.evaluate(source);
  }
  return p.evaluate(async () => {
    const { violations } = await window.axe.run(document, { resultTypes: ['violations'] });
    return violations.filter((v) => ['serious', 'critical'].includes(v.impact))
      .map((v) => v.id + ': ' + v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', '));
  });
}

test('two sessions: a click downloads what was clicked, whatever the other session searched', async () => {
  const a = await newPage(browser);
  const b = await newPage(browser);
  await a.clock.install();
  await signIn(a, demo.url + '#search', demo.user, demo.password);
  await signIn(b, demo.url + '#search', demo.user, demo.password);
  await a.getByTestId('search-keywords').fill('piano');
  await a.getByTestId('search-submit').click();
  const piano = a.getByTestId('result-row').filter({ hasText: 'Piano Études Collection.flac' });
  await piano.waitFor();
  // A's page draws nothing new meanwhile: it still shows its own results when B's search has run.
  await a.clock.pauseAt(Date.now() + 1000);
  await b.getByTestId('search-keywords').fill('map');
  await b.getByTestId('search-submit').click();
  await b.getByTestId('result-row').filter({ hasText: 'Star Map.png' }).waitFor();
  await piano.getByTestId('result-download').click();
  await a.getByTestId('notice').filter({ hasText: 'Downloading Piano Études Collection.flac.' }).waitFor();
  await a.clock.resume();
  await b.getByTestId('tab-downloads').click();
  await b.getByTestId('dl-filter-all').click();
  await b.getByTestId('download-row').filter({ hasText: 'Piano Études Collection.flac' }).waitFor();
  assert.equal(await b.getByTestId('download-row').filter({ hasText: /Star Map|Trail Running Map/ }).count(), 0);
  await a.context().close();
  await b.context().close();
});

test('every view on a phone and a desktop: fits the screen, no serious accessibility finding', async () => {
  const phone = await newPage(browser, PHONE);
  await signIn(phone, demo.url, demo.user, demo.password);
  for (const [size, p] of [['phone', phone], ['desktop', page]]) {
    for (const id of VIEWS) {
      await openTab(p, id);
      await p.waitForTimeout(200);
      await screenshot(p, size + '-' + id);
      const overflow = await p.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, id + ' is wider than the ' + size + ' screen by ' + overflow + 'px');
      assert.deepEqual(await seriousFindings(p), [], size + ' ' + id);
    }
  }
  assert.deepEqual(phone.errors, []);
  await phone.context().close();
});

test('a stopped service: one banner on every view, no stale rows, and Start brings the lists back', async () => {
  await openTab(page, 'service');
  await page.getByTestId('service-stop').click();
  await confirmYes();
  await page.getByTestId('service-banner').waitFor();
  await noticeSays('The download service is stopped.');
  for (const id of VIEWS) {
    await expectStoppedView(page, id);
    if (id === 'servers') await screenshot(page, 'desktop-stopped');
  }
  await openTab(page, 'servers');
  await page.getByTestId('banner-start').click();
  await page.getByTestId('service-banner').waitFor({ state: 'hidden' });
  await page.getByTestId('server-row').first().waitFor();
  await showAllDownloads();
  await downloadRow('Big 3.bin').waitFor();
});

test('logging out ends the session', async () => {
  await page.getByTestId('logout').click();
  await page.getByTestId('login-form').waitFor();
  assert.equal(await page.getByTestId('message-bar').isVisible(), false);
  const answer = await page.request.post(demo.url + 'cgi-bin/cmdgate', { form: { c0: 'amule_status' } });
  assert.match(await answer.text(), /login required/);
  assert.deepEqual(page.errors, []);
});
