// The page's gateway client, without a browser: how commands are written and
// how answers are read.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { quoteWord, command, parseResponse, commandResult, requestBody, InputError }
  from '../../web/js/gateway.js';
import { progressPercent, outcome } from '../../web/js/format.js';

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

test('outcome of an editing command', () => {
  assert.deepEqual(outcome({ errno: 0, errmsg: 'OK', records: [{ _status: 'OK' }] }), { ok: true, text: 'OK' });
  assert.deepEqual(outcome({ errno: 0, errmsg: 'OK', records: [{ _status: 'Failed to set port number.' }] }),
    { ok: false, text: 'Failed to set port number.' });
  assert.deepEqual(outcome({ errno: 2, errmsg: 'Execute error', records: [] }),
    { ok: false, text: 'Execute error' });
  assert.deepEqual(outcome({ errno: 0, errmsg: 'OK', records: [{ _File_paused: ' yes\n' }] }),
    { ok: true, text: 'File paused: yes' });
  assert.deepEqual(outcome({ errno: 0, errmsg: 'OK', records: [{ _Error: " no server matches 'x'" }] }),
    { ok: false, text: "Error: no server matches 'x'" });
});
