// Pieces of the page that need no browser: ed2k links in pasted text, the
// order of sort keys, many items in batches, the server address check, the
// details made readable, and the daemon's words the page says in its own language.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { splitLinks, linkHash, ed2kLink } from '../../web/js/links.js';
import { compare } from '../../web/js/table.js';
import { runBatches } from '../../web/js/bulk.js';
import { checkAddress } from '../../web/js/views/servers.js';
import { readableRecord } from '../../web/js/format.js';
import { daemonWord } from '../../web/js/widgets.js';

const H = '0123456789abcdef0123456789ABCDEF';

test('pasted text: every ed2k:// starts an entry, wherever the blanks are', () => {
  const cases = [
    { text: 'ed2k://|file|a b.avi|1|' + H + '|/', want: ['ed2k://|file|a b.avi|1|' + H + '|/'] },
    { text: '  ed2k://|file|a|1|H|/ ED2K://|file|b|2|H|/  ', want: ['ed2k://|file|a|1|H|/', 'ED2K://|file|b|2|H|/'] },
    { text: 'ed2k://|file|a|1|H|/ed2k://|file|b|2|H|/', want: ['ed2k://|file|a|1|H|/', 'ed2k://|file|b|2|H|/'] },
    { text: 'junk ed2k://|file|a|1|H|/\r\n\n  \nmore junk', want: ['junk', 'ed2k://|file|a|1|H|/', 'more junk'] },
    { text: '', want: [] },
  ];
  for (const c of cases) assert.deepEqual(splitLinks(c.text), c.want, JSON.stringify(c.text));
});

test('a link\'s hash, and the link written for a listed file', () => {
  const hashes = [
    ['ed2k://|file|a.txt|10|' + H + '|/', H.toUpperCase()],
    ['ED2K://|FILE|a.txt|10|' + H + '|h=XYZ|/', H.toUpperCase()],
    ['ed2k://|file|a.txt|10|' + H.slice(1) + '|/', ''],
    ['ed2k://|server|1.2.3.4|4661|/', ''],
    ['not a link', ''],
  ];
  for (const [link, want] of hashes) assert.equal(linkHash(link), want, link);
  const links = [
    [['Piano Études "live" | take 2.flac', '5000', H], 'ed2k://|file|Piano%20%C3%89tudes%20%22live%22%20%7C%20take%202.flac|5000|'
      + H.toUpperCase() + '|/'],
    [['a.txt', '0', H], ''],
    [['a.txt', '12 MB', H], ''],
    [['a.txt', '10', 'xyz'], ''],
    [['', '10', H], ''],
  ];
  for (const [args, want] of links) assert.equal(ed2kLink(...args), want, args.join(' '));
});

test('sort keys: empty values last in both directions, numbers in names as numbers', () => {
  const sorted = (keys, dir) => [...keys].sort((a, b) => compare(a, b, dir));
  const cases = [
    { keys: [3, null, 1, '', 2], dir: 1, want: [1, 2, 3, null, ''] },
    { keys: [3, null, 1, '', 2], dir: -1, want: [3, 2, 1, null, ''] },
    { keys: ['file 10', 'File 9', '', 'file 1'], dir: 1, want: ['file 1', 'File 9', 'file 10', ''] },
    { keys: ['file 10', 'File 9', '', 'file 1'], dir: -1, want: ['file 10', 'File 9', 'file 1', ''] },
    { keys: ['Éclair', 'eclat', 'Dune'], dir: 1, want: ['Dune', 'Éclair', 'eclat'] },
  ];
  for (const c of cases) assert.deepEqual(sorted(c.keys, c.dir), c.want, JSON.stringify(c));
});

test('commands in batches: a few requests at a time, every result in its place, a stop or a failed request ends it', async () => {
  const commands = Array.from({ length: 250 }, (_, i) => 'c' + i);
  const cases = [
    { name: 'all', stopAfter: Infinity, failAt: -1, wantSent: 250, wantRequests: 3 },
    { name: 'stopped', stopAfter: 2, failAt: -1, wantSent: 200, wantRequests: 2 },
    { name: 'failed', stopAfter: Infinity, failAt: 1, wantSent: 200, wantRequests: 3 },
  ];
  for (const c of cases) {
    const requests = [];
    const progress = { begin() {}, show() {}, end() {}, stopped: false };
    const run = async (batch) => {
      const index = requests.push(batch.length) - 1;
      if (requests.length >= c.stopAfter) progress.stopped = true;
      await new Promise((resolve) => setTimeout(resolve, 5));
      return index === c.failAt ? null : batch.map((text) => ({ text }));
    };
    const { results, stopped, failed } = await runBatches(run, commands, progress, { batch: 100, inFlight: 2 });
    assert.equal(requests.length, c.wantRequests, c.name);
    assert.ok(Math.max(...requests) <= 100, c.name);
    const answered = results.filter(Boolean);
    assert.equal(answered.length, c.failAt >= 0 ? 150 : c.wantSent, c.name);
    results.forEach((r, i) => { if (r) assert.equal(r.text, commands[i], c.name); });
    assert.equal(stopped, c.stopAfter !== Infinity, c.name);
    assert.equal(failed, c.failAt >= 0, c.name);
  }
});

test('a server is an IPv4 address and a port; a host name is told apart', () => {
  const cases = [
    { ip: '203.0.113.5', port: '4661', want: null },
    { ip: 'server.example.org', port: '4661', want: /by IP address only, not by host name/ },
    { ip: '1.2.3', port: '4661', want: /four numbers from 0 to 255/ },
    { ip: '1.2.3.256', port: '4661', want: /four numbers from 0 to 255/ },
    { ip: '1.2.3.4', port: '0', want: /port must be a number from 1 to 65535/ },
  ];
  for (const c of cases) {
    if (c.want) assert.throws(() => checkAddress(c.ip, c.port), c.want, c.ip);
    else assert.doesNotThrow(() => checkAddress(c.ip, c.port));
  }
});

test('details: statistics of this session and all time in whole bytes read as two sizes', () => {
  const cases = [
    { key: '_Transfer_/_Uploads_/_Uploaded_Data_(Session_(Total))', value: ' 1572864 (3221225472)', want: /^1\.5 MiB \(3(\.0)? GiB\)$/ },
    { key: '_Transfer_/_Uploads_/_Total_Overhead_(Packets)', value: ' 2048 (17)', want: /^2048 \(17\)$/ },  // bytes and a count: as written
    { key: '_Shared_Files_/_Total_size_of_Shared_Files', value: ' 2048', want: /^2(\.0)? KiB/ },
  ];
  for (const c of cases) assert.match(readableRecord({ [c.key]: c.value })[c.key], c.want, c.key);
});

test('the daemon\'s state and priority words the page knows are its own; others stay as written', () => {
  const cases = [
    { input: 'Downloading', want: 'Downloading' },
    { input: ' paused ', want: 'Paused' },
    { input: 'INSUFFICIENT DISK SPACE', want: 'Insufficient disk space' },
    { input: 'Very high', want: 'Very high' },
    { input: 'Disconnected', want: 'Disconnected' },
    { input: 'Downloading (3 sources)', want: 'Downloading (3 sources)' },
    { input: 'High (static)', want: 'High (static)' },
    { input: '', want: '' },
    { input: undefined, want: undefined },
  ];
  for (const c of cases) assert.equal(daemonWord(c.input), c.want, JSON.stringify(c.input));
});
