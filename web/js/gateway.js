// Talking to the command gateway: building command texts, posting them and
// reading the wrapped result document. Pure functions first (usable outside a
// browser), the fetch wrappers last.

import { t } from './i18n.js';

export const GATEWAY_URL = '/cgi-bin/cmdgate';
export const LOGIN_URL = '/cgi-bin/login';
export const MAX_VALUE_BYTES = 4095;

// The gateway's own words for its status codes, used when an answer lacks them.
export const STATUS_MESSAGES = ['OK', 'Command not found', 'Execute error',
  'The setting is not correct'];

// An input that cannot be sent as a command word; field, when given, is the
// form input it came from (the message is then shown next to it).
export class InputError extends Error {
  constructor(message, field = null) {
    super(message);
    this.field = field;
  }
}

// Turns one argument into a command word: words holding blanks (or nothing)
// are put in double quotes. Text that the command reader cannot carry
// faithfully is refused.
export function quoteWord(value) {
  const word = String(value);
  if (/[\r\n\0]/.test(word)) throw new InputError(t('input.lineBreak'));
  if (word.includes('"')) throw new InputError(t('input.quote'));
  if (word !== '' && !/[ \t]/.test(word)) return word;
  if (word.endsWith('\\')) {
    throw new InputError(t('input.backslash'));
  }
  return '"' + word + '"';
}

function utf8Length(text) {
  return new TextEncoder().encode(text).length;
}

// Builds the text of one command: its name, then each argument as a word.
export function command(name, ...args) {
  if (!/^[a-z0-9_]+$/.test(name)) throw new InputError(t('input.commandName', { name }));
  const text = [name, ...args.map(quoteWord)].join(' ');
  if (utf8Length(text) > MAX_VALUE_BYTES) {
    throw new InputError(t('input.tooLong', { n: MAX_VALUE_BYTES }));
  }
  return text;
}

// Splits free text on blanks into separate words (for keywords and the like).
export function splitWords(text) {
  return String(text).trim().split(/\s+/).filter((w) => w !== '');
}

// The form body for one gateway request: c0, c1, ... in order.
export function requestBody(commands, options = {}) {
  const body = new URLSearchParams();
  commands.forEach((text, i) => body.append('c' + i, text));
  if (options.offset) body.append('offset', String(options.offset));
  if (options.write) body.append('write', String(options.write));
  return body;
}

function unwrap(body) {
  let inner = String(body).trim();
  if (!inner.startsWith('(')) return null;
  inner = inner.slice(1);
  if (inner.endsWith(')')) inner = inner.slice(0, -1);
  return inner.trim();
}

// A "var name = "text";" line that the gateway writes when it cannot run.
function scriptMessage(inner) {
  const m = /var\s+[A-Za-z_$][\w$]*\s*=\s*"((?:[^"\\]|\\.)*)"/.exec(inner);
  if (!m) return null;
  try {
    return JSON.parse('"' + m[1] + '"');
  } catch {
    return m[1];
  }
}

function plainExcerpt(text) {
  const t = String(text).replace(/\s+/g, ' ').trim();
  return t.length > 300 ? t.slice(0, 300) + '…' : t;
}

// Reads one gateway response. Returns one of
//   { kind: 'ok', doc }            the result document
//   { kind: 'login' }              no login session
//   { kind: 'error', message }     anything else, in plain words
export function parseResponse(status, body) {
  const inner = unwrap(body || '');
  if (inner !== null && inner !== '') {
    let doc;
    try {
      doc = JSON.parse(inner);
    } catch {
      doc = undefined;
    }
    if (doc && typeof doc === 'object' && !Array.isArray(doc)) {
      if (typeof doc.error === 'string') {
        if (doc.error === 'login required') return { kind: 'login' };
        return { kind: 'error', message: doc.error };
      }
      if (status === 200) return { kind: 'ok', doc };
    }
    const msg = scriptMessage(inner);
    if (msg !== null) return { kind: 'error', message: msg };
    if (status === 200) return { kind: 'error', message: t('gateway.unreadable', { text: plainExcerpt(inner) }) };
  }
  if (status !== 200) {
    return { kind: 'error', message: t('gateway.httpStatus', { status: String(status) }) };
  }
  return { kind: 'error', message: t('gateway.noResult') };
}

function textOf(value) {
  if (value === null || value === undefined) return '';
  return typeof value === 'object' ? JSON.stringify(value) : String(value);
}

// A record whose values are all text is kept as it is (a listing of
// thousands is not copied); any other value is turned into text.
function textRecord(r) {
  for (const key in r) {
    if (typeof r[key] !== 'string') {
      return Object.fromEntries(Object.entries(r).map(([k, v]) => [k, textOf(v)]));
    }
  }
  return r;
}

// The outcome of command number index: its records (objects of strings),
// its status code and its message.
export function commandResult(doc, index) {
  const data = doc['qvshdata' + index];
  const errno = doc['errno' + index];
  if (data === undefined && errno === undefined) {
    return { records: [], errno: -1, errmsg: t('gateway.noCommandAnswer') };
  }
  const records = [];
  for (const r of Array.isArray(data) ? data : []) {
    if (r && typeof r === 'object' && !Array.isArray(r)) records.push(textRecord(r));
  }
  const code = Number.isInteger(errno) ? errno : -1;
  const msg = typeof doc['errmsg' + index] === 'string'
    ? doc['errmsg' + index] : (STATUS_MESSAGES[code] || t('gateway.unknownStatus'));
  return { records, errno: code, errmsg: msg };
}

// Posts the commands as one request. Resolves to the parsed response, with
// `results` (one per command, in order) when it is 'ok'.
// A request without an answer after this long is given up (its buttons free again).
export const TIMEOUT_MS = 120000;

export async function runCommands(commands, fetchImpl = fetch) {
  let response;
  let text;
  try {
    response = await fetchImpl(GATEWAY_URL, {
      method: 'POST',
      credentials: 'same-origin',
      cache: 'no-store',
      body: requestBody(commands),
      signal: AbortSignal.timeout(TIMEOUT_MS),
    });
    text = await response.text();
  } catch (err) {
    if (err && err.name === 'TimeoutError') {
      return { kind: 'error', message: t('gateway.timeout', { n: TIMEOUT_MS / 1000 }) };
    }
    return { kind: 'error', message: t('gateway.unreachable', { why: err.message }) };
  }
  const parsed = parseResponse(response.status, text);
  if (parsed.kind === 'ok') {
    parsed.results = commands.map((_, i) => commandResult(parsed.doc, i));
  }
  return parsed;
}

// "wrong user or password" as a sentence.
function sentence(text) {
  const t = text.trim();
  return t && (t.charAt(0).toUpperCase() + t.slice(1) + (/[.!?]$/.test(t) ? '' : '.'));
}

// Sign-in refused after too many failures, with the wait the server asks for.
export function tooManyText(retryAfter) {
  const seconds = /^\d{1,9}$/.test(String(retryAfter ?? '').trim()) ? Number(retryAfter) : 0;
  const minutes = Math.ceil(seconds / 60);
  if (seconds === 0) return t('login.tooManyLater');
  return seconds < 60 ? t('login.tooManySeconds', { n: seconds }) : t('login.tooManyMinutes', { n: minutes });
}

async function postLogin(params, fetchImpl) {
  let response;
  try {
    response = await fetchImpl(LOGIN_URL, {
      method: 'POST', credentials: 'same-origin', cache: 'no-store', body: params,
    });
  } catch (err) {
    return { ok: false, error: t('gateway.unreachable', { why: err.message }) };
  }
  const text = await response.text();
  let data = null;
  try {
    data = JSON.parse(text);
  } catch {
    data = null;
  }
  if (response.status === 429) return { ok: false, error: tooManyText(response.headers.get('Retry-After')) };
  // The login program's refusal of a user and password, in the page's language.
  if (response.status === 403 && data && typeof data === 'object') return { ok: false, error: t('login.wrong') };
  if (data && typeof data === 'object') {
    return { ok: data.ok === true && response.ok, error: sentence(textOf(data.error)), user: textOf(data.user) };
  }
  if (response.ok) return { ok: true, error: '', user: '' };
  return { ok: false, error: t('login.failedHttp', { status: String(response.status) }) };
}

export function login(user, password, fetchImpl = fetch) {
  return postLogin(new URLSearchParams({ user, password }), fetchImpl);
}

export function logout(fetchImpl = fetch) {
  return postLogin(new URLSearchParams({ action: 'logout' }), fetchImpl);
}
