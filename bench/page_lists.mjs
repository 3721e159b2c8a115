#!/usr/bin/env node
// The page with thousands of items, in Debian's Chromium against the stand-in
// gateway of the browser tests (tests/browser/mock-server.js), which answers
// at once: what is measured is the page's own work. For N items in each list
// (downloads, search results, shared files, servers, uploads) it prints, per list:
//
//   on_screen_ms   from the start of a reload to the first row drawn (one round trip included)
//   render_ms      the first render of the list alone
//   task_ms        the longest main-thread task while loading, sorting, filtering
//                  (typing, then clearing), refreshing, and choosing every row then
//                  refreshing (chosen) (tasks under 50 ms count as 50)
//   bulk_s         pausing every download (select all, Pause, until the summary)
//
//   node bench/page_lists.mjs [N ...]        (default: 1000 5000)
//   node bench/page_lists.mjs --demo [N]     the product itself (scripts/demo, simulated daemon):
//                                            N links added through the page, then all paused
//                                            (default 1000): add_s, pause_s; then a sign-in
//                                            to the first row on a desktop and a phone: signin_ms
//
// Figures go to standard output, one line per N and list; nothing is asserted.

import { createMock } from '../tests/browser/mock-server.js';
import { launchBrowser, newPage, signIn, startDemo } from '../tests/browser/harness.js';

const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);
const onDemo = process.argv.includes('--demo');
const LONG = 50;

function hash(i, salt) {
  return (salt + i.toString(16)).toUpperCase().padStart(32, '0');
}

function fill(mock, n) {
  mock.reset();
  for (let i = 1; i <= n; i++) {
    mock.state.downloads.push({ name: 'file-' + i + ' of the benchmark.bin', hash: hash(i, 'D'), done: String(i * 97),
      size: String(1000000 + i), status: i % 3 ? 'Downloading' : 'Paused', priority: 'Normal' });
  }
  mock.state.results = Array.from({ length: n }, (_, i) => ({ _serialNo: String(i + 1),
    _filename: 'result-' + i + '.iso', _hash: hash(i, 'E'), _filesize: String(5000 + i), _source: String(i % 50),
    _color: '' }));
  mock.state.shared = Array.from({ length: n }, (_, i) => ({ _filename: 'shared-' + i + '.txt', _hash: hash(i, 'F'),
    _filesize: String(7000 + i), _priority: 'Normal', _xferred_size: '0', _xferred_size_all: String(i),
    _request: '0', _request_all: '1', _accepted: '0', _accepted_all: '0' }));
  mock.state.servers = Array.from({ length: n }, (_, i) => ({ ip: '192.0.2.' + (i & 255),
    port: String(4661 + (i >> 8)), name: 'server ' + i, users: String(i * 13 % 9000) }));
  mock.state.uploads = Array.from({ length: n }, (_, i) => ({ _client_hash: hash(i, 'C'), _filename: 'upload-' + i + '.bin',
    _client_name: 'peer ' + i, _uploaded_size: String(i * 1000), _speed: String(i % 300), _waited_time: '10',
    _xfer_time: '20', _upload_state: 'Uploading' }));
}

// Long tasks seen since the last call, the longest in ms (LONG when none).
async function longest(page) {
  return page.evaluate((long) => {
    const tasks = window.__tasks.splice(0);
    return Math.round(Math.max(long, ...tasks));
  }, LONG);
}

async function settle(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50))));
}

async function measureList(page, url, list) {
  await page.goto('about:blank');
  await page.goto(url + '#' + list.view);
  await page.waitForFunction((testid) => document.querySelector('[data-testid="' + testid + '"]'),
    list.row, { polling: 'raf', timeout: 60000 });
  const onScreen = await page.evaluate(() => Math.round(performance.now()));
  const render = await page.evaluate((id) => Math.round(performance.getEntriesByName('render:' + id)[0]?.duration ?? -1),
    list.view);
  await settle(page);
  const tasks = { load: await longest(page) };
  await page.getByTestId(list.table).getByTestId('sort-' + (list.sort || 'size')).click();
  await settle(page);
  tasks.sort = await longest(page);
  await page.getByTestId(list.filter).fill('1');
  await settle(page);
  await page.getByTestId(list.filter).fill('');
  await settle(page);
  tasks.filter = await longest(page);
  const answered = page.waitForResponse((r) => r.url().endsWith('/cgi-bin/cmdgate'));
  await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  await answered;
  await settle(page);
  tasks.refresh = await longest(page);
  // Every row chosen, then a refresh that keeps them chosen.
  await page.getByTestId(list.prefix + '-select-all').check();
  const again = page.waitForResponse((r) => r.url().endsWith('/cgi-bin/cmdgate'));
  await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  await again;
  await settle(page);
  tasks.chosen = await longest(page);
  return { onScreen, render, tasks };
}

async function bulk(page) {
  await page.getByTestId('dl-select-all').check();
  const begun = Date.now();
  await page.getByTestId('dl-bulk-pause').click();
  await page.getByTestId('notice').filter({ hasText: 'paused' }).waitFor({ timeout: 120000 });
  const seconds = (Date.now() - begun) / 1000;
  return { seconds, task: await longest(page) };
}

const LISTS = [
  { view: 'downloads', row: 'download-row', filter: 'downloads-filter', table: 'downloads-table', prefix: 'dl' },
  { view: 'search', row: 'result-row', filter: 'results-filter', table: 'results-table', prefix: 'result' },
  { view: 'shared', row: 'shared-row', filter: 'shared-filter', table: 'shared-table', prefix: 'sh' },
  { view: 'servers', row: 'server-row', filter: 'servers-filter', table: 'servers-table', sort: 'name', prefix: 'srv' },
  { view: 'uploads', row: 'upload-row', filter: 'uploads-filter', table: 'uploads-table', sort: 'sent', prefix: 'ul' },
];

// Links added and then paused through the page, on the product with its simulated daemon.
async function demoRun(n) {
  const demo = await startDemo();
  const browser = await launchBrowser();
  try {
    const page = await newPage(browser, { width: 1366, height: 768 });
    await signIn(page, demo.url + '#downloads', demo.user, demo.password);
    const links = Array.from({ length: n }, (_, i) => 'ed2k://|file|bench-' + i + '.bin|900000000|'
      + hash(i, 'B') + '|/');
    await page.getByTestId('ed2k-links').fill(links.join('\n'));
    let begun = Date.now();
    await page.getByTestId('ed2k-add').click();
    await page.getByTestId('notice').filter({ hasText: 'added' }).waitFor({ timeout: 300000 });
    const addSeconds = (Date.now() - begun) / 1000;
    await page.getByTestId('downloads-count').filter({ hasText: n.toLocaleString('en-US') + ' downloads' })
      .waitFor({ timeout: 60000 });
    await page.getByTestId('dl-select-all').check();
    begun = Date.now();
    await page.getByTestId('dl-bulk-pause').click();
    const said = page.getByTestId('notice').filter({ hasText: 'paused' });
    await said.waitFor({ timeout: 300000 });
    const pauseSeconds = (Date.now() - begun) / 1000;
    const said_ = (await said.textContent()).replace(/^Done: /, '');
    // A new visitor with the N downloads listed: from the click on Sign in to the first row.
    const signInMs = [];
    for (const viewport of [{ width: 1366, height: 768 }, { width: 390, height: 844 }]) {
      const visitor = await newPage(browser, viewport);
      await visitor.goto(demo.url + '#downloads');
      await visitor.getByTestId('login-user').fill(demo.user);
      await visitor.getByTestId('login-password').fill(demo.password);
      const clicked = Date.now();
      await visitor.getByTestId('login-submit').click();
      await visitor.getByTestId('download-row').first().waitFor({ timeout: 60000 });
      signInMs.push(Date.now() - clicked);
      await visitor.context().close();
    }
    console.log('P1 demo n=' + n + ' add_s=' + addSeconds.toFixed(2) + ' pause_s=' + pauseSeconds.toFixed(2)
      + ' signin_ms desktop=' + signInMs[0] + ' phone=' + signInMs[1] + ' (' + said_ + ')');
  } finally {
    await browser.close();
    await demo.stop();
  }
}

if (onDemo) {
  await demoRun(sizes[0] || 1000);
  process.exit(0);
}

const mock = await createMock().listen();
const browser = await launchBrowser();
try {
  for (const n of sizes.length ? sizes : [1000, 5000]) {
    fill(mock, n);
    const page = await newPage(browser, { width: 1366, height: 768 });
    await page.addInitScript(() => {
      window.__tasks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.__tasks.push(e.duration);
      }).observe({ type: 'longtask', buffered: true });
      localStorage.clear();
    });
    await signIn(page, mock.url + '#status', 'admin', 'secret');
    for (const list of LISTS) {
      const m = await measureList(page, mock.url, list);
      console.log('P1 n=' + n + ' list=' + list.view + ' on_screen_ms=' + m.onScreen + ' render_ms=' + m.render
        + ' task_ms load=' + m.tasks.load + ' sort=' + m.tasks.sort + ' filter=' + m.tasks.filter
        + ' refresh=' + m.tasks.refresh + ' chosen=' + m.tasks.chosen);
    }
    await page.goto(mock.url + '#downloads');
    await page.getByTestId('download-row').first().waitFor();
    const b = await bulk(page);
    console.log('P1 n=' + n + ' bulk_pause_s=' + b.seconds.toFixed(2) + ' bulk_task_ms=' + b.task
      + ' commands=' + mock.commands.filter((c) => c.startsWith('amule_download_pause')).length);
    await page.context().close();
  }
} finally {
  await browser.close();
  await mock.close();
}
