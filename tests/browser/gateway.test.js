// The page's gateway client, without a browser: how commands are written and
// how answers are read.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { quoteWord, command, parseResponse, commandResult, requestBody, InputError }
  from '../../web/js/gateway.js';
import { progressPercent, humanSize, humanSpeed, parseDuration, duration, count, plural, timeLeft }
  from '../../web/js/format.js';
import { outcome, splitListing } from '../../web/js/outcome.js';

test('argument words', async (t) => {
  const cases = [
    { input: 'kad', want: 'kad' },
    { input: 'my name', want: '"my name"' },
    { input: 'tab\there', want: '"tab\there"' },
    { input: '', want: '""' },
    { input: "it's|<b>x</b>", want: "it's|<b>x</b>" },
    { input: 'back\\slash', want: 'back\\slash' },
    { input: 'say "hi"', error: /quotes/ },
    { input: 'two\nlines', error: /Line breaks/ },
    { input: 'cr\rhere', error: /Line breaks/ },
    { input: 'ends with \\', error: /backslash/ },
  ];
  for (const c of cases) {
    await t.test(JSON.stringify(c.input), () => {
      if (c.error) assert.throws(() => quoteWord(c.input), (e) => e instanceof InputError && c.error.test(e.message));
      else assert.equal(quoteWord(c.input), c.want);
    });
  }
});

test('command texts and their size limit', () => {
  assert.equal(command('amule_set_nickname', 'my name'), 'amule_set_nickname "my name"');
  assert.equal(command('amule_dl_priority', 'high', 'ABC'), 'amule_dl_priority high ABC');
  const head = 'amule_set_dir '.length;
  assert.equal(command('amule_set_dir', 'x'.repeat(4095 - head)).length, 4095);
  assert.throws(() => command('amule_set_dir', 'x'.repeat(4096 - head)), InputError);
  // The limit counts bytes: a two-byte letter makes the same length too long.
  assert.throws(() => command('amule_set_dir', 'é' + 'x'.repeat(4094 - head)), InputError);
  assert.throws(() => command('amule status'), InputError);
});

test('request body numbers the commands from c0', () => {
  const body = requestBody(['amule_status', 'amule_get "a b"']);
  assert.equal(body.toString(), 'c0=amule_status&c1=amule_get+%22a+b%22');
});

test('reading gateway answers', async (t) => {
  const doc = '{ "qvshdata0": [ { "_a": "x\\/y" } ], "errno0": 0, "errmsg0": "OK" }';
  const cases = [
    { name: 'document', status: 200, body: '(\n' + doc + '\n)\n', kind: 'ok' },
    { name: 'login required', status: 200, body: '(\n{ "error": "login required" }\n)\n', kind: 'login' },
    { name: 'fork failure without closing', status: 200,
      body: '(\nvar qvstatus = "fatal system error: Cannot fork()";\n',
      kind: 'error', message: 'fatal system error: Cannot fork()' },
    { name: 'HTTP 400 without body', status: 400, body: '', kind: 'error', message: /HTTP status 400/ },
    { name: 'HTTP 500 without body', status: 500, body: '', kind: 'error', message: /HTTP status 500/ },
    { name: 'code is never run', status: 200, body: '(\nalert(1)\n)\n', kind: 'error', message: /Unreadable/ },
    { name: 'no wrapper', status: 200, body: doc, kind: 'error', message: /no result/ },
    { name: 'other error', status: 200, body: '(\n{ "error": "busy" }\n)\n', kind: 'error', message: 'busy' },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const got = parseResponse(c.status, c.body);
      assert.equal(got.kind, c.kind);
      if (c.message instanceof RegExp) assert.match(got.message, c.message);
      else if (c.message) assert.equal(got.message, c.message);
    });
  }
  const got = parseResponse(200, '(\n' + doc + '\n)\n');
  assert.deepEqual(commandResult(got.doc, 0), { records: [{ _a: 'x/y' }], errno: 0, errmsg: 'OK' });
  assert.equal(commandResult(got.doc, 1).errno, -1);
});

test('download progress', async (t) => {
  const cases = [
    { rec: { _downloaded_ratio: '42.5%' }, want: 42.5 },
    { rec: { _downloaded_ratio: ' 7 % ' }, want: 7 },
    { rec: { _downloaded_ratio: '250%' }, want: 100 },
    { rec: { _downloaded_ratio: '', _donesize: '25', _filesize: '100' }, want: 25 },
    { rec: { _downloaded_ratio: 'n/a', _donesize: '1 MB', _filesize: '4 MB' }, want: null },
    { rec: { _donesize: '5', _filesize: '0' }, want: null },
  ];
  for (const c of cases) {
    await t.test(JSON.stringify(c.rec), () => assert.equal(progressPercent(c.rec), c.want));
  }
});

test('outcome of an editing command: green only for a plain "OK" or labelled lines without a failure',
  async (t) => {
    const ok = (records) => ({ errno: 0, errmsg: 'OK', records });
    const cases = [
      { name: 'confirmed', result: ok([{ _status: 'OK' }]), want: { ok: true, stopped: false, text: '' } },
      { name: 'confirmation failed', result: ok([{ _status: 'Failed to set port number.' }]),
        want: { ok: false, stopped: false, text: 'Failed to set port number.' } },
      { name: 'status not exactly OK', result: ok([{ _status: 'OK, but not really' }]), ok: false },
      { name: 'refused request', result: { errno: 2, errmsg: 'Execute error', records: [] },
        ok: false, text: /not accepted/ },
      { name: 'labelled answer', result: ok([{ _File: ' a.bin', _Result: ' paused\n' }]),
        want: { ok: true, stopped: false, text: '' } },
      { name: 'daemon refusal', result: ok([{ _Error: " no server matches 'x'" }]),
        want: { ok: false, stopped: false, text: "No server matches 'x'." } },
      { name: 'usage text is not shown', result: ok([{ _Error: ' use set port <tcp> <udp>' }]),
        want: { ok: false, stopped: false, text: 'The daemon did not accept the request.' } },
      { name: 'the form of a link is help, not usage',
        result: ok([{ _status: 'Error: the 1st link is not a valid ed2k link (ed2k://|file|NAME|SIZE|HASH|/).' }]),
        want: { ok: false, stopped: false,
          text: 'The 1st link is not a valid ed2k link (ed2k://|file|NAME|SIZE|HASH|/).' } },
      { name: 'stopped, old wording', result: ok([{ _Connection_failed: ' the daemon is not running.\n' }]),
        want: { ok: false, stopped: true, text: 'The download service is stopped.' } },
      { name: 'stopped, confirmation', result: ok([{ _status: 'Error: the daemon is not running.' }]),
        ok: false, stopped: true },
      { name: 'nothing said', result: ok([{}]), ok: false },
    ];
    for (const c of cases) {
      await t.test(c.name, () => {
        const got = outcome(c.result);
        if (c.want) assert.deepEqual(got, c.want);
        assert.equal(got.ok, c.want ? c.want.ok : c.ok);
        if (c.stopped !== undefined) assert.equal(got.stopped, c.stopped);
        if (c.text) assert.match(got.text, c.text);
      });
    }
  });

test('a listing record without the identifying field is a message, never an item', async (t) => {
  const cases = [
    { name: 'rows', records: [{ _filename: 'a', _hash: 'AA' }, { _filename: 'b', _hash: 'BB' }],
      items: 2, messages: [] },
    { name: 'stopped daemon, one field', records: [{ _filename: 'Error: the daemon is not running.' }],
      items: 0, messages: ['The daemon is not running.'] },
    { name: 'old wording split in two fields',
      records: [{ _filename: 'Connection failed: the daemon is not running.', _hash: '' }],
      items: 0, messages: ['The daemon is not running.'] },
    { name: 'message among rows, shown once',
      records: [{ _filename: 'Error: x' }, { _filename: 'a', _hash: 'AA' }, { _filename: 'Error: x' }],
      items: 1, messages: ['X.'] },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const got = splitListing({ errno: 0, errmsg: 'OK', records: c.records }, '_hash');
      assert.equal(got.items.length, c.items);
      assert.deepEqual(got.messages, c.messages);
    });
  }
});

test('numbers for people', async (t) => {
  const cases = [
    { fn: humanSize, input: '50625104 bytes', want: '48.3 MiB' },
    { fn: humanSize, input: '1000', want: '1,000 B' },
    { fn: humanSize, input: 'unknown', want: 'unknown' },
    { fn: humanSpeed, input: '12.5 kB/s', want: '12.5 kB/s' },  // no speed: shown as written
    { fn: humanSpeed, input: '1536', want: '1.5 KiB/s' },
    { fn: humanSpeed, input: '2048', want: '2.0 KiB/s' },
    { fn: count, input: '2345678', want: '2,345,678' },
    { fn: (n) => plural(n, 'source'), input: '1', want: '1 source' },
    { fn: (n) => plural(n, 'source'), input: 1200, want: '1,200 sources' },
    { fn: (t) => duration(parseDuration(t)), input: '1h 12m', want: '1 h 12 min' },
    { fn: (t) => duration(parseDuration(t)), input: '1m 05s', want: '1 min 5 s' },
    { fn: (t) => duration(parseDuration(t)), input: '4320', want: '1 h 12 min' },
    { fn: parseDuration, input: '-', want: null },
    { fn: parseDuration, input: '5 apples', want: null },
    { fn: timeLeft, input: { _remaining: '20', _speed: '1024' }, want: 20 },
    { fn: timeLeft, input: { _remaining: '-', _speed: '0' }, want: null },
    { fn: timeLeft, input: { _remaining: '1 min', _speed: '1024' }, want: null },
  ];
  for (const c of cases) {
    await t.test(JSON.stringify(c.input), () => assert.deepEqual(c.fn(c.input), c.want));
  }
});
