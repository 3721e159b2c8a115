// A small stand-in for the appliance's web server, used by the page-level
// tests: it serves web/ and answers /cgi-bin/cmdgate and /cgi-bin/login
// with documents framed as the gateway frames them. Unlike the real product
// it can be told to fail in the ways the gateway fails (HTTP errors, a
// fatal-error line), which the page must show plainly.

import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const WEB_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../web');
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.png': 'image/png', '.svg': 'image/svg+xml' };
// The headers the appliance's web server sends, so that the page is tried under them.
export const CSP = "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
  + "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
const MESSAGES = ['OK', 'Command not found', 'Execute error', 'The setting is not correct'];

// The commands taskrun publishes: the names in the first cells of the tables of the command
// reference (docs/commands.md), as the command table's own test reads them. One that this
// stand-in does not act out answers with one empty record, as taskrun does for a client that
// printed no labelled line; any other name is not found.
export function publishedCommands(file = path.resolve(WEB_ROOT, '../docs/commands.md')) {
  const names = new Set();
  let inside = false;
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    if (line.startsWith('## ')) inside = line === '## Command reference';
    if (!inside || !line.startsWith('|')) continue;
    for (const m of line.split('|')[1].matchAll(/`(amule_[a-z0-9_]+)/g)) names.add(m[1]);
  }
  return names;
}
const PUBLISHED = publishedCommands();

function words(text) {
  const out = [];
  const re = /"([^"]*)"|([^\s"]+)/g;
  let m;
  while ((m = re.exec(text)) !== null) out.push(m[1] !== undefined ? m[1] : m[2]);
  return out;
}

function decoded(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

// A file hash made from its name: 32 hex digits.
function hashOf(text) {
  let h = 0;
  for (const c of text) h = (h * 31 + c.codePointAt(0)) >>> 0;
  return h.toString(16).toUpperCase().padStart(8, '0').repeat(4);
}

function freshState() {
  return {
    downloads: [],
    results: [],
    servers: [{ ip: '198.51.100.7', port: '4661', name: 'Mock server', users: '1200' }],
    // A daemon listens on the ports it started with (tcpInUse, udpInUse) until it restarts.
    settings: { nickname: 'mock user', maxconn: '500', tcp: '4662', udp: '4672',
      tcpInUse: '4662', udpInUse: '4672', up: '0', down: '0', dir: '/share/Download' },
    shared: [],
    uploads: [],
    running: true,
  };
}

const STOPPED_LINE = 'Error: the daemon is not running.';
// Commands that list tab rows: a stopped daemon's line arrives as a one-field row.
const LISTINGS = new Set(['amule_show_dl', 'amule_show_dl_incomplete', 'amule_show_dl_complete',
  'amule_show_ul', 'amule_show_shared', 'amule_show_server', 'amule_search_result']);
const NO_DAEMON = new Set(['amule_startup']);
// Commands whose failure is one fixed text, whatever the reason.
const FIXED_FAILURE = { amule_set_nickname: "Failed to set user's nickname." };

export function createMock() {
  const mock = {
    state: freshState(),
    commands: [], // every command text that reached the gateway with a session
    failNext: null, // { status, body } for the next gateway request
    refused: new Set(), // command names (or whole command texts) answered with "Execute error"
    sessionValid: true, // false: every request is answered "login required"
    slow: new Map(), // command name -> milliseconds the answer waits
    speeds: [], // [download B/s, upload B/s] for the next status answers, in order
  };

  const ok = (status = 'OK') => [{ _status: status }];
  const handlers = {
    amule_status: () => {
      const [down, up] = mock.speeds.length ? mock.speeds.shift() : [1229, 410];
      return [{ _eD2k: ' Connected to Mock server', _Kad: ' ' + (mock.state.kad || 'Running'),
        _Download_speed: ' ' + down, _Upload_speed: ' ' + up }];
    },
    amule_startup: () => { mock.state.running = true; return ok(); },
    amule_shutdown: () => { mock.state.running = false; return ok(); },
    amule_statistics: () => [{ _Uptime: ' 1 hour', _Downloaded: ' 10 MB\n' }],
    amule_show_dl: () => mock.state.downloads.map(dlRecord),
    amule_show_dl_incomplete: () => mock.state.downloads.filter((d) => d.done !== d.size).map(dlRecord),
    amule_show_dl_complete: () => mock.state.downloads.filter((d) => d.done === d.size).map(dlRecord),
    amule_show_ul: () => mock.state.uploads,
    amule_show_shared: () => mock.state.shared,
    amule_show_server: () => mock.state.servers.map((s) => ({ _ip: s.ip, _port: s.port,
      _server_name: s.name, _ping: s.ping || '', _user: s.users || '', _user_max: s.maxUsers || '', _file: s.files || '',
      _prio: s.prio || 'Normal', _fail: '0', _conn_stat: s.state || '' })),
    amule_search_reset: () => ok(),
    amule_search_avail: () => ok(),
    amule_search_minsize: () => ok(),
    amule_search_maxsize: () => ok(),
    amule_search_ext: () => ok(),
    amule_search_filetype: () => ok(),
    amule_search: (w) => {
      if (w.length < 3 || !['global', 'local', 'kad'].includes(w[1])) return null;
      const name = w.slice(2).join(' ') + '.iso';
      mock.state.results = [{ _serialNo: '0', _filename: name, _hash: hashOf(name), _filesize: '1048576',
        _source: '4', _color: '' }];
      return [{ _Search: ' Search in progress. Refetch results in a moment!\n' }];
    },
    amule_search_result: () => mock.state.results,
    amule_download: (w) => {
      const r = mock.state.results.find((x) => x._serialNo === w[1]);
      if (!r) return ok('Failed to download specified file, please search file again.');
      mock.state.downloads.push({ name: r._filename, hash: r._hash, done: '262144', size: r._filesize,
        status: 'Downloading', priority: 'Normal' });
      return ok();
    },
    amule_download_pause: (w) => setDl(w[1], { status: 'Paused' }, 'paused'),
    amule_download_resume: (w) => setDl(w[1], { status: 'Downloading' }, 'resumed'),
    amule_download_cancel: (w) => {
      const before = mock.state.downloads.length;
      mock.state.downloads = mock.state.downloads.filter((d) => d.hash !== w[1]);
      return before === mock.state.downloads.length ? [{ _Error: ' no download matches.' }]
        : [{ _Result: ' cancelled' }];
    },
    amule_dl_priority: (w) => setDl(w[2], { priority: w[1] }, w[1]),
    amule_info_dl: (w) => {
      const d = mock.state.downloads.find((x) => x.hash === w[1]);
      return d ? [{ _Name: ' ' + d.name, _Hash: ' ' + d.hash, _Size: ' ' + d.size, _Done: ' ' + d.done }]
        : [{ _Error: ' no download has that hash or name.' }];
    },
    amule_add_ed2k: (w) => {
      for (const link of w.slice(1)) {
        const p = link.split('|');
        // A daemon that refuses a file it already has (refuseKnown), where another says OK.
        if (mock.refuseKnown && [...mock.state.downloads.map((d) => d.hash), ...mock.state.shared.map((f) => f._hash)]
          .includes(p[4])) return [{ _Error: ' Already in the download list or shared.' }];
        mock.state.downloads.push({ name: decoded(p[2]), hash: p[4], done: '0', size: p[3],
          status: 'Waiting', priority: 'Normal' });
      }
      return ok();
    },
    amule_get: (w) => getSetting(w[1]),
    amule_set_nickname: (w) => { mock.state.settings.nickname = w.slice(1).join(' '); return ok(); },
    amule_set_maxconn: (w) => { mock.state.settings.maxconn = w[1]; return ok(); },
    amule_set_dir: (w) => { mock.state.settings.dir = w.slice(1).join(' '); return ok(); },
    amule_set_bwlimits: (w) => { mock.state.settings[w[1]] = w[2]; return ok(); },
    amule_set_port: (w) => { Object.assign(mock.state.settings, { tcp: w[1], udp: w[2] }); return ok(); },
    amule_server_add: (w) => {
      mock.state.servers.push({ ip: w[1], port: w[2], name: w.slice(3).join(' ') || w[1] + ':' + w[2] });
      return ok();
    },
    // As a real daemon: the priority changes, the name does not, and the answer is OK either way.
    amule_server_modify: (w) => {
      const server = mock.state.servers.find((x) => x.ip + ':' + x.port === w[1]);
      if (server && w[2] === 'priority') server.prio = w[3].charAt(0).toUpperCase() + w[3].slice(1);
      return ok();
    },
    // A server marked kept stays listed, as with a daemon that answers OK and keeps it.
    amule_server_remove: (w) => {
      mock.state.servers = mock.state.servers.filter((s) => s.kept || s.ip + ':' + s.port !== w[1]);
      return ok();
    },
  };

  function dlRecord(d) {
    return { _filename: d.name, _hash: d.hash, _downloaded_ratio: '', _source: '3',
      _donesize: d.done, _filesize: d.size, _status: d.status, _priority: d.priority,
      _speed: '10240', _remaining: '60' };
  }

  function setDl(hash, change, result) {
    const d = mock.state.downloads.find((x) => x.hash === hash);
    if (!d) return [{ _Error: ' no download matches.' }];
    Object.assign(d, change);
    return [{ _File: ' ' + d.name, _Result: ' ' + result }];
  }

  function getSetting(name) {
    const s = mock.state.settings;
    const table = { nickname: { _Nickname: ' ' + s.nickname }, maxconn: { _Max_connections: ' ' + s.maxconn },
      port: { _TCP_port: ' ' + s.tcp, _UDP_port: ' ' + s.udp, _TCP_port_in_use: ' ' + s.tcpInUse,
        _UDP_port_in_use: ' ' + s.udpInUse },
      bwlimits: { _Upload_limit: ' ' + s.up, _Download_limit: ' ' + s.down }, dir: { _Incoming: ' ' + s.dir },
      area: { _Download_area: '/share/Download' } };
    return table[name] ? [table[name]] : null;
  }

  function runCommand(text) {
    const w = words(text);
    if (mock.refused.has(w[0]) || mock.refused.has(text)) return { records: [], code: 2 };
    const handler = handlers[w[0]] || (PUBLISHED.has(w[0]) ? () => [{}] : null);
    if (!handler) return { records: [], code: w.length ? 1 : 2 };
    if (mock.state.unreachable && !NO_DAEMON.has(w[0])) {
      // A client that cannot reach its daemon: a line for labelled commands, nothing for listings.
      return { records: LISTINGS.has(w[0]) ? [] : [{ _Error: ' ' + mock.state.unreachable }], code: 0 };
    }
    if (!mock.state.running && FIXED_FAILURE[w[0]]) {
      return { records: [{ _status: FIXED_FAILURE[w[0]] }], code: 0 };
    }
    if (!mock.state.running && !NO_DAEMON.has(w[0])) {
      return { records: [LISTINGS.has(w[0]) ? { _filename: STOPPED_LINE } : { _Error: ' the daemon is not running.' }],
        code: 0 };
    }
    const records = handler(w);
    return records === null ? { records: [], code: 2 } : { records, code: 0 };
  }

  async function gateway(params, cookie, res) {
    if (mock.failNext) {
      const { status, body } = mock.failNext;
      mock.failNext = null;
      res.writeHead(status, { 'Content-Type': 'text/javascript' });
      res.end(body);
      return;
    }
    if (!params.has('c0')) {
      res.writeHead(400);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/javascript', 'Cache-Control': 'no-cache' });
    if (!mock.sessionValid || !/(?:^|;\s*)authtok=mock-session(?:;|$)/.test(cookie || '')) {
      res.end('(\n{ "error": "login required" }\n)\n');
      return;
    }
    const doc = {};
    for (let i = 0; params.has('c' + i); i++) {
      const text = params.get('c' + i);
      mock.commands.push(text);
      const wait = mock.slow.get(words(text)[0]);
      if (wait) await new Promise((resolve) => setTimeout(resolve, wait));
      const { records, code } = runCommand(text);
      doc['qvshdata' + i] = records;
      doc['errno' + i] = code;
      doc['errmsg' + i] = MESSAGES[code];
    }
    res.end('(\n' + JSON.stringify(doc) + '\n)\n');
  }

  function login(params, res) {
    if (params.get('action') === 'logout') {
      res.writeHead(200, { 'Content-Type': 'application/json',
        'Set-Cookie': 'authtok=; Max-Age=0; Path=/; HttpOnly' });
      res.end('{ "ok": true }');
      return;
    }
    if (params.get('user') === 'admin' && params.get('password') === 'secret') {
      mock.sessionValid = true;
      res.writeHead(200, { 'Content-Type': 'application/json',
        'Set-Cookie': 'authtok=mock-session; Path=/; HttpOnly; SameSite=Strict' });
      res.end('{ "ok": true, "user": "admin" }');
      return;
    }
    if (mock.loginRetryAfter) {
      res.writeHead(429, { 'Content-Type': 'application/json', 'Retry-After': String(mock.loginRetryAfter) });
      res.end('{ "ok": false, "error": "too many failed logins; try again later" }');
      return;
    }
    res.writeHead(403, { 'Content-Type': 'application/json' });
    res.end('{ "ok": false, "error": "wrong user name or password" }');
  }

  function serveFile(urlPath, res) {
    const rel = decodeURIComponent(urlPath === '/' ? '/index.html' : urlPath);
    const file = path.resolve(WEB_ROOT, '.' + rel);
    if (!file.startsWith(WEB_ROOT + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
      'Content-Security-Policy': CSP });
    fs.createReadStream(file).pipe(res);
  }

  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (req.method !== 'POST') {
      serveFile(url.pathname, res);
      return;
    }
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => { body += chunk; });
    req.on('end', () => {
      const params = new URLSearchParams(body);
      if (url.pathname === '/cgi-bin/cmdgate') gateway(params, req.headers.cookie, res);
      else if (url.pathname === '/cgi-bin/login') login(params, res);
      else {
        res.writeHead(404);
        res.end();
      }
    });
  });

  mock.listen = () => new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      mock.url = 'http://127.0.0.1:' + server.address().port + '/';
      resolve(mock);
    });
  });
  mock.close = () => new Promise((resolve) => {
    server.closeAllConnections();
    server.close(() => resolve());
  });
  mock.reset = () => {
    mock.state = freshState();
    mock.commands = [];
    mock.failNext = null;
    mock.refused = new Set();
    mock.sessionValid = true;
    mock.loginRetryAfter = 0; // seconds: sign-in is throttled (429) while set
    mock.slow = new Map();
    mock.speeds = [];
    mock.refuseKnown = false;
  };
  return mock;
}

// Run on its own (node tests/browser/mock-server.js) to look at the page by hand.
if (process.argv[1] === fileURLToPath(import.meta.url)) {
  createMock().listen().then((m) => {
    console.log('URL: ' + m.url);
    console.log('Login: admin secret');
  });
}
