// What a user sees of each view in German and in English, on a 360 px and
// a 390 px phone and on a 1366 px desktop: no control, badge or figure is
// cut by the box around it (a list that scrolls sideways, the header's line,
// the speed graph),
// no word of a list's cell is split across lines, and nothing lies over a
// row's box.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mockAndBrowser, newPage, signIn, openTab, VIEWS } from './harness.js';

const setup = mockAndBrowser();

// Figures as long as a busy daemon gives them.
function fill(mock) {
  mock.speeds = Array.from({ length: 50 }, () => [12345678, 1048000]);
  mock.state.servers = [
    { ip: '192.0.2.10', port: '4661', name: 'Harbour Light', users: '10234', maxUsers: '50000', files: '2345678',
      ping: '42', state: 'Disconnected' },
    { ip: '198.51.100.7', port: '4242', name: 'Lighthouse Beta & Co', users: '5120', maxUsers: '20000',
      files: '987654', ping: '87', state: 'Disconnected' },
  ];
  for (let i = 1; i <= 3; i++) {
    mock.state.downloads.push({ name: 'Urlaubsfilm-' + i + '.mkv', hash: String(i).repeat(32), done: '1',
      size: '1234567890', status: i === 2 ? 'Paused' : 'Waiting', priority: 'Normal' });
  }
  mock.state.results = [1, 2, 3].map((i) => ({ _serialNo: String(i), _filename: 'Holiday Video ' + i + '.avi',
    _hash: String(i + 4).repeat(32), _filesize: '8808038', _source: String(10 * i), _color: i === 1 ? 'blue' : '' }));
  mock.state.shared.push({ _filename: 'Open Source Handbook.pdf', _hash: 'A'.repeat(32), _filesize: '2097152',
    _priority: 'Normal', _xferred_size: '0', _xferred_size_all: '4194304', _request: '0', _request_all: '3',
    _accepted: '0', _accepted_all: '2' });
}

// Controls and texts whose box lies outside an ancestor that cuts what overflows
// sideways; the tab strip scrolls by design and hidden labels are meant to be cut.
function cutOff(page) {
  return page.evaluate(() => {
    const found = [];
    const shown = (e) => e.offsetParent !== null && !e.closest('.visually-hidden, .tabs, [hidden]');
    for (const e of document.querySelectorAll('button, select, input, .badge, .rate, th, .count, .pager span, svg text')) {
      if (!shown(e)) continue;
      const box = e.getBoundingClientRect();
      if (!box.width) continue;
      const name = (e.dataset.testid || e.tagName.toLowerCase() + '.' + e.getAttribute('class')) + ' "'
        + e.textContent.trim().slice(0, 30) + '"';
      // Its own text wider than its box.
      if (e instanceof HTMLElement && !['INPUT', 'SELECT'].includes(e.tagName) && e.scrollWidth > e.clientWidth + 1) {
        found.push(name);
        continue;
      }
      for (let a = e.parentElement; a && a !== document.body; a = a.parentElement) {
        if (getComputedStyle(a).overflowX === 'visible') continue;
        const clip = a.getBoundingClientRect();
        if (clip.width <= 1) break; // hidden from sight by design, as a phone's table header
        if (box.left < clip.left - 1 || box.right > clip.right + 1) {
          found.push(name);
          break;
        }
      }
    }
    return [...new Set(found)];
  });
}

// The cells of the first rows drawn over a row's box (on a phone the box sits in the row's corner).
function overBoxes(page) {
  return page.evaluate(() => {
    const found = [];
    for (const tr of [...document.querySelectorAll('tr.item-row')].filter((r) => r.offsetParent).slice(0, 3)) {
      const check = tr.querySelector('.row-check');
      if (!check) continue;
      const b = check.getBoundingClientRect();
      for (const td of tr.querySelectorAll('td:not(.col-check)')) {
        const range = document.createRange();
        range.selectNodeContents(td);
        const c = range.getBoundingClientRect();
        const across = Math.min(c.right, b.right) - Math.max(c.left, b.left);
        const down = Math.min(c.bottom, b.bottom) - Math.max(c.top, b.top);
        if (c.width && across > 4 && down > 4) {
          found.push(tr.dataset.testid + ' ' + td.className + ' "' + td.textContent.trim().slice(0, 20) + '"');
        }
      }
    }
    return found;
  });
}

// Words of a list's cells (other than names, which may break anywhere) split across two lines.
function brokenWords(page) {
  return page.evaluate(() => {
    const found = [];
    for (const td of document.querySelectorAll('tr.item-row td:not(.col-name)')) {
      if (!td.offsetParent) continue;
      const walker = document.createTreeWalker(td, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (const m of node.data.matchAll(/\S+/g)) {
          const range = document.createRange();
          range.setStart(node, m.index);
          range.setEnd(node, m.index + m[0].length);
          const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
          if (tops.size > 1) found.push(td.className + ' "' + m[0] + '"');
        }
      }
    }
    return [...new Set(found)];
  });
}

const CASES = [
  { locale: 'de-DE', viewport: { width: 1366, height: 768 } },
  { locale: 'en-US', viewport: { width: 1366, height: 768 } },
  { locale: 'de-DE', viewport: { width: 360, height: 740 } },
  { locale: 'en-US', viewport: { width: 390, height: 844 } },
];

test('German and English, phone and desktop: every view shows its controls and figures whole, boxes free', async () => {
  for (const { locale, viewport } of CASES) {
    setup.mock.reset();
    fill(setup.mock);
    const page = await newPage(setup.browser, viewport, { locale });
    await signIn(page, setup.mock.url + '#status', 'admin', 'secret');
    for (const id of VIEWS) {
      await openTab(page, id);
      await page.getByTestId('view-' + id).locator('.placeholder').waitFor({ state: 'hidden' });
      const where = locale + ' ' + viewport.width + ' px, ' + id;
      assert.deepEqual(await cutOff(page), [], where);
      assert.deepEqual(await overBoxes(page), [], where);
      assert.deepEqual(await brokenWords(page), [], where);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});
