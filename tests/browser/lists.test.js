// Long lists and many items at once, against the stand-in gateway: a
// thousand downloads drawn a page at a time with the forms within reach,
// bulk actions in batches with progress and a Stop, confirmations that lead
// with the count, shift-click ranges, several results downloaded at once,
// truthful link adds, and a result downloaded by what was clicked even when
// another session searched meanwhile.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mockAndBrowser, newPage, signIn, openTab } from './harness.js';

const setup = mockAndBrowser();

function download(i, extra = {}) {
  return { name: 'file-' + String(i).padStart(4, '0') + '.bin', hash: i.toString(16).toUpperCase().padStart(32, '0'),
    done: '1000', size: '1000000', status: 'Downloading', priority: 'Normal', ...extra };
}

// How many commands each gateway request carried, for the requests whose first command starts with prefix.
function watchBatches(page, prefix) {
  const sizes = [];
  page.on('request', (r) => {
    if (!r.url().endsWith('/cgi-bin/cmdgate')) return;
    const body = new URLSearchParams(r.postData() || '');
    if ((body.get('c0') || '').startsWith(prefix)) sizes.push([...body.keys()].filter((k) => /^c\d+$/.test(k)).length);
  });
  return sizes;
}

const notice = (page, text) => page.getByTestId('notice').filter({ hasText: text });

test('a thousand downloads: the forms first, a page of rows, bulk actions in batches that can be stopped', async () => {
  for (let i = 1; i <= 1014; i++) setup.mock.state.downloads.push(download(i));
  const page = await newPage(setup.browser, { width: 1366, height: 768 });
  await signIn(page, setup.mock.url + '#downloads', 'admin', 'secret');
  await page.getByTestId('downloads-count').filter({ hasText: '1,014 downloads' }).waitFor();
  assert.equal(await page.getByTestId('download-row').count(), 50);
  for (const id of ['ed2k-form', 'dl-bulk']) {
    const box = await page.getByTestId(id).boundingBox();
    assert.ok(box.y + box.height < 768, id + ' is not on the first screen: ' + box.y);
  }
  await page.getByTestId('downloads-next-bottom').click();
  assert.equal(await page.getByTestId('dl-name').first().textContent(), 'file-0051.bin');

  // A confirmation for many says the count first and names a few.
  await page.getByTestId('dl-select-all').check();
  await page.getByTestId('dl-selected-count').filter({ hasText: '1,014 selected' }).waitFor();
  await page.getByTestId('dl-bulk-cancel').click();
  const asked = await page.locator('#confirm-text').textContent();
  assert.match(asked, /^Cancel 1,014 downloads\?/);
  assert.match(asked, /and 1,011 more\.$/);
  assert.ok(asked.match(/file-\d{4}\.bin/g).length <= 3, asked);
  await page.getByTestId('confirm-no').click();

  // Pause: several commands per request, progress told, one summary.
  const batches = watchBatches(page, 'amule_download_');
  setup.mock.slow.set('amule_download_pause', 1);
  await page.getByTestId('dl-bulk-pause').click();
  await page.getByTestId('dl-progress-line-text').filter({ hasText: /^Pausing [\d,]+ of 1,014…$/ }).waitFor();
  await notice(page, '1,014 paused.').waitFor({ timeout: 30000 });
  assert.equal(setup.mock.commands.filter((c) => c.startsWith('amule_download_pause')).length, 1014);
  assert.ok(batches.length > 1 && Math.max(...batches) <= 100, 'requests of ' + batches.join(', '));

  // Resume, stopped part way: what was not sent is said, and was not sent.
  setup.mock.slow.set('amule_download_resume', 5);
  await page.getByTestId('dl-select-all').check();
  await page.getByTestId('dl-bulk-resume').click();
  await page.getByTestId('dl-progress-line-text').filter({ hasText: /^Resuming/ }).waitFor();
  await page.getByTestId('dl-progress-line-stop').click();
  const said = notice(page, / resumed, [\d,]+ not sent\.$/);
  await said.waitFor({ timeout: 30000 });
  const resumed = setup.mock.commands.filter((c) => c.startsWith('amule_download_resume')).length;
  const [, done, unsent] = /^Failed: ([\d,]+) resumed, ([\d,]+) not sent/.exec(await said.textContent());
  assert.ok(resumed < 1014, 'every resume was sent');
  assert.equal(Number(done.replace(/,/g, '')), resumed);
  assert.equal(Number(unsent.replace(/,/g, '')), 1014 - resumed);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// What adds to a long list is reached without going past its rows: above them, on the first
// screen of a desktop, and on a phone before the list's first row.
test('a thousand items: the forms that add to a list come before its rows', async (t) => {
  const CASES = [
    { view: 'downloads', row: 'download-row', forms: ['ed2k-form'],
      fill: (state) => { for (let i = 1; i <= 1000; i++) state.downloads.push(download(i)); } },
    { view: 'servers', row: 'server-row', forms: ['server-add-form', 'server-url-form'],
      fill: (state) => {
        state.servers = Array.from({ length: 1000 }, (_, i) => ({ ip: '192.0.2.' + (i & 255),
          port: String(4661 + (i >> 8)), name: 'server ' + i, users: String(i) }));
      } },
  ];
  for (const { view, row, forms, fill } of CASES) {
    for (const viewport of [{ width: 1366, height: 768 }, { width: 390, height: 844 }]) {
      await t.test(view + ' at ' + viewport.width + ' px', async () => {
        setup.mock.reset();
        fill(setup.mock.state);
        const page = await newPage(setup.browser, viewport);
        await signIn(page, setup.mock.url + '#' + view, 'admin', 'secret');
        const first = await page.getByTestId(row).first().boundingBox();
        for (const id of forms) {
          const box = await page.getByTestId(id).boundingBox();
          assert.ok(box.y + box.height <= first.y, id + ' ends at ' + (box.y + box.height) + ', the list begins at ' + first.y);
          if (viewport.width > 1000) assert.ok(box.y + box.height < viewport.height, id + ' is not on the first screen');
        }
        await page.context().close();
      });
    }
  }
});

test('shift-click chooses a range in the order shown, and clears one the same way', async () => {
  for (let i = 1; i <= 8; i++) setup.mock.state.downloads.push(download(i));
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url + '#downloads', 'admin', 'secret');
  const boxes = page.getByTestId('dl-select');
  await boxes.nth(7).waitFor();
  const cases = [
    { click: 1, shift: false, want: [1] },
    { click: 4, shift: true, want: [1, 2, 3, 4] },
    { click: 2, shift: true, want: [1] },
    { click: 6, shift: false, want: [1, 6] },
  ];
  for (const c of cases) {
    await boxes.nth(c.click).click({ modifiers: c.shift ? ['Shift'] : [] });
    const checked = await boxes.evaluateAll((list) => list.map((b, i) => (b.checked ? i : -1)).filter((i) => i >= 0));
    assert.deepEqual(checked, c.want, JSON.stringify(c));
  }
  await page.getByTestId('dl-selected-count').filter({ hasText: '2 selected' }).waitFor();
  await page.context().close();
});

// A daemon may answer OK for a file it has already, or refuse it: either way the page tells
// "already" and leaves the link out of the box, which keeps only links worth another try.
test('links: each ed2k:// counts once, a link already listed is said so, the box keeps only the refused', async (t) => {
  for (const { name, refuseKnown } of [{ name: 'the daemon says OK', refuseKnown: false },
    { name: 'the daemon refuses what it has', refuseKnown: true }]) {
    await t.test(name, async () => {
      setup.mock.reset();
      setup.mock.refuseKnown = refuseKnown;
      setup.mock.state.downloads.push(download(1, { name: 'known.bin', hash: 'C'.repeat(32) }));
      setup.mock.state.shared.push({ _filename: 'mine.txt', _hash: 'F'.repeat(32), _filesize: '10', _priority: 'Normal' });
      const page = await newPage(setup.browser);
      await signIn(page, setup.mock.url + '#downloads', 'admin', 'secret');
      await page.getByTestId('download-row').first().waitFor();
      const known = 'ed2k://|file|known.bin|1000000|' + 'C'.repeat(32) + '|/';
      const mine = 'ed2k://|file|mine.txt|10|' + 'F'.repeat(32) + '|/';
      const one = 'ed2k://|file|new one.bin|2000|' + 'D'.repeat(32) + '|/';
      const two = 'ed2k://|file|new two.bin|3000|' + 'E'.repeat(32) + '|/';
      // Two links on one line apart by a blank, a known one, the same new link twice, a shared one.
      await page.getByTestId('ed2k-links').fill(one + ' ' + two + '\n' + known + '\n' + two + '\n' + mine);
      await page.getByTestId('ed2k-add').click();
      const said = notice(page, '2 links added; 1 already in your downloads; 1 already shared; 1 given twice.');
      await said.waitFor();
      assert.match(await said.getAttribute('class'), /\binfo\b|\bok\b/);
      assert.match(await said.textContent(),
        /The 3rd link: already in your downloads\.[^]*The 4th link: given twice\.[^]*The 5th link: already shared\./);
      const quoted = (l) => (l.includes(' ') ? '"' + l + '"' : l);
      assert.deepEqual(setup.mock.commands.filter((c) => c.startsWith('amule_add_ed2k')),
        [one, two, known, two, mine].map((l) => 'amule_add_ed2k ' + quoted(l)));
      assert.equal(await page.getByTestId('ed2k-links').inputValue(), '', 'nothing was refused');
      await page.context().close();
    });
  }
});

test('many links go in batches after the lists, with progress, and all are told', async () => {
  setup.mock.state.downloads.push(download(1, { hash: 'C'.repeat(32) }));
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url + '#downloads', 'admin', 'secret');
  await page.getByTestId('download-row').first().waitFor();
  const links = Array.from({ length: 249 }, (_, i) => 'ed2k://|file|n' + i + '.bin|10|' + ('B' + i.toString(16)).padStart(32, '0') + '|/');
  links.push('ed2k://|file|known.bin|10|' + 'C'.repeat(32) + '|/');
  const batches = watchBatches(page, 'amule_');
  setup.mock.slow.set('amule_add_ed2k', 2);
  await page.getByTestId('ed2k-links').fill(links.join(' '));
  await page.getByTestId('ed2k-add').click();
  await page.getByTestId('link-progress-line-text').filter({ hasText: /^Adding link [\d,]+ of 250…$/ }).waitFor();
  await notice(page, '249 links added; 1 already in your downloads.').waitFor();
  assert.equal(setup.mock.commands.filter((c) => c.startsWith('amule_add_ed2k')).length, 250);
  assert.ok(Math.max(...batches) <= 100, 'requests of ' + batches.join(', '));
  assert.equal(await page.getByTestId('ed2k-links').inputValue(), '');
  await page.context().close();
});

test('a result is downloaded by what was clicked, whatever another session searched meanwhile', async () => {
  const a = await newPage(setup.browser);
  const b = await newPage(setup.browser);
  await a.clock.install();
  await signIn(a, setup.mock.url + '#search', 'admin', 'secret');
  await signIn(b, setup.mock.url + '#search', 'admin', 'secret');
  await a.getByTestId('search-keywords').fill('Piano Études');
  await a.getByTestId('search-submit').click();
  const piano = a.getByTestId('result-row').filter({ hasText: 'Piano Études.iso' });
  await piano.waitFor();
  // A's page does not refresh until told: it still shows its own results when B has searched.
  await a.clock.pauseAt(Date.now() + 1000);
  await b.getByTestId('search-keywords').fill('Star Map');
  await b.getByTestId('search-submit').click();
  await b.getByTestId('result-row').filter({ hasText: 'Star Map.iso' }).waitFor();
  // The daemon's result 0 is now B's file; A's click still gets A's file.
  await piano.getByTestId('result-download').click();
  await notice(a, 'Downloading Piano Études.iso.').waitFor();
  assert.deepEqual(setup.mock.state.downloads.map((d) => d.name), ['Piano Études.iso']);
  assert.ok(!setup.mock.commands.some((c) => c.startsWith('amule_download ')), 'downloaded by number');
  // At its next refresh A is told that the list is another search's.
  await a.clock.resume();
  await a.clock.fastForward(6000);
  await a.getByTestId('results-changed').filter({ hasText: 'another search ran after yours for “Piano Études”' })
    .waitFor();
  await a.getByTestId('result-row').filter({ hasText: 'Star Map.iso' }).waitFor();
  await a.context().close();
  await b.context().close();
});

test('a result whose name no link can carry goes by number, checked by the results read right after', async () => {
  const slashed = { _serialNo: '1', _filename: 'AC/DC live.avi', _hash: '7'.repeat(32), _filesize: '1000',
    _source: '2', _color: '' };
  const other = { ...slashed, _filename: 'Other file.avi', _hash: '8'.repeat(32) };
  for (const c of [{ race: false, want: 'Downloading AC/DC live.avi.' },
    { race: true, want: 'The results changed before AC/DC live.avi was fetched' }]) {
    setup.mock.reset();
    setup.mock.state.results = [slashed];
    const page = await newPage(setup.browser);
    await signIn(page, setup.mock.url + '#search', 'admin', 'secret');
    await page.getByTestId('result-row').first().waitFor();
    setup.mock.slow.set('amule_download', 600);
    await page.getByTestId('result-download').click();
    if (c.race) {
      await page.waitForTimeout(200);
      setup.mock.state.results = [other];
    }
    const said = notice(page, c.want);
    await said.waitFor();
    assert.match(await said.getAttribute('class'), c.race ? /error/ : /\bok\b/);
    assert.deepEqual(setup.mock.commands.filter((x) => /^amule_(download|add_ed2k) /.test(x)), ['amule_download 1']);
    if (c.race) await page.getByTestId('result-row').filter({ hasText: 'Other file.avi' }).waitFor();
    await page.context().close();
  }
});

test('several search results are downloaded at once', async () => {
  setup.mock.state.results = ['Alpha.iso', 'Beta "Live".mp3', 'Gamma|Delta.avi', 'Omega.txt'].map((name, i) => ({
    _serialNo: String(i + 1), _filename: name, _hash: String(i + 1).repeat(32), _filesize: String(1000 * (i + 1)),
    _source: '3', _color: i === 3 ? 'blue' : '' }));
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url + '#search', 'admin', 'secret');
  await page.getByTestId('result-row').nth(3).waitFor();
  await page.getByTestId('result-select-all').check();
  await page.getByTestId('result-download-selected').click();
  await notice(page, '3 added to your downloads.').waitFor();
  // Names travel whole (blanks, quotes and bars encoded); the one already downloading is not sent.
  assert.deepEqual(setup.mock.state.downloads.map((d) => d.name).sort(), ['Alpha.iso', 'Beta "Live".mp3', 'Gamma|Delta.avi']);
  await page.context().close();
});

test('the details of a download: readable sizes, its state and speed, and its link to copy', async () => {
  setup.mock.state.downloads.push(download(1, { name: 'two words.bin', done: '3400000', size: '5000000' }));
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url + '#downloads', 'admin', 'secret');
  await page.getByTestId('dl-details').click();
  const dialog = page.getByTestId('details');
  await dialog.getByTestId('details-facts').waitFor();
  const facts = await dialog.getByTestId('details-facts').textContent();
  for (const want of ['StateDownloading', 'Size4.8 MiB', 'Done3.2 MiB', 'Speed10.0 KiB/s', 'Time left1 min', 'Sources3']) {
    assert.ok(facts.includes(want), want + ' in ' + facts);
  }
  assert.match(await dialog.getByTestId('details-list').textContent(), /Done3\.2 MiB \(3,400,000 bytes\)/);
  assert.equal(await dialog.getByTestId('details-link').inputValue(),
    'ed2k://|file|two%20words.bin|5000000|' + '0'.repeat(31) + '1|/');
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  await dialog.getByTestId('details-copy').click();
  await dialog.getByTestId('details-copied').filter({ hasText: 'Link copied.' }).waitFor();
  await page.context().close();
});
