// Reading the daemon's figures, which arrive as free text, and writing them
// for people in the page's language: binary units for sizes and speeds,
// thousands separators, plural forms, durations such as "1 h 12 min", a
// record's values for its details and a few names of many.

import { t, key, formatCount, formatDecimal, formatPercent, ordinal as ordinalOf } from './i18n.js';

const UNITS = [key('unit.B'), key('unit.KiB'), key('unit.MiB'), key('unit.GiB'), key('unit.TiB'),
  key('unit.PiB')];
// The daemon writes "kB" for 1024 bytes.
const UNIT_FACTORS = { b: 1, k: 1024, m: 1024 ** 2, g: 1024 ** 3, t: 1024 ** 4 };

function plainNumber(text) {
  const t = String(text ?? '').trim();
  return /^\d+(\.\d+)?$/.test(t) ? Number(t) : null;
}

// A whole number with thousands separators ("2,345,678"); other text as written.
export function count(text) {
  const n = typeof text === 'number' ? text : plainNumber(text);
  return n === null ? String(text ?? '').trim() : formatCount(n);
}

// "1 source", "3 sources", "1,200 users": English words after a number in
// the page's format. Texts for people take their plurals from the catalogue.
export function plural(n, one, many = one + 's') {
  const value = typeof n === 'number' ? n : plainNumber(n);
  if (value === null) return String(n ?? '').trim() + ' ' + many;
  return formatCount(value) + ' ' + (value === 1 ? one : many);
}

// A byte count from text: plain bytes, or a number with a unit (kB, KiB, MB, ...).
export function parseBytes(text) {
  const t = String(text ?? '').trim();
  const plain = plainNumber(t);
  if (plain !== null) return plain;
  const m = /^(\d+(?:\.\d+)?)\s*([kmgt]?)i?b(?:ytes?)?$/i.exec(t);
  return m ? Number(m[1]) * UNIT_FACTORS[(m[2] || 'b').toLowerCase()] : null;
}

export function bytes(n) {
  if (n === null || n === undefined || !Number.isFinite(n)) return '—';
  let value = n;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  if (unit === 0) return t(UNITS[0], { n: formatCount(value) });
  return t(UNITS[unit], { n: formatDecimal(value, value < 100 ? 1 : 0) });
}

// A size for people from the daemon's text; text that is no size is shown as written.
export function humanSize(text) {
  const n = parseBytes(text);
  return n === null ? (String(text ?? '').trim() || '—') : bytes(n);
}

// Bytes per second: both clients give every speed as a whole number of bytes a
// second; anything else is no speed.
export function parseSpeed(text) {
  const t = String(text ?? '').trim();
  return /^\d+$/.test(t) ? Number(t) : null;
}

export function speed(bytesPerSecond) {
  if (bytesPerSecond === null || bytesPerSecond === undefined) return '—';
  return t('unit.perSecond', { size: bytes(bytesPerSecond) });
}

export function humanSpeed(text) {
  const n = parseSpeed(text);
  return n === null ? (String(text ?? '').trim() || '—') : speed(n);
}

// Seconds from "1m 05s", "2h 3m", "1 h 12 min", "01:02:03" or a plain count of seconds.
export function parseDuration(text) {
  const t = String(text ?? '').trim().toLowerCase();
  if (t === '') return null;
  if (/^\d+$/.test(t)) return Number(t);
  const clock = /^(?:(\d+):)?(\d{1,2}):(\d{2})$/.exec(t);
  if (clock) return Number(clock[1] || 0) * 3600 + Number(clock[2]) * 60 + Number(clock[3]);
  const re = /(\d+(?:\.\d+)?)\s*(d|days?|h|hours?|hrs?|m|mins?|minutes?|s|secs?|seconds?)\b/g;
  let total = 0;
  let matched = '';
  let m;
  while ((m = re.exec(t)) !== null) {
    const scale = { d: 86400, h: 3600, m: 60, s: 1 }[m[2][0]];
    total += Number(m[1]) * scale;
    matched += m[0];
  }
  return matched && t.replace(/[\s,]/g, '').length === matched.replace(/\s/g, '').length
    ? Math.round(total) : null;
}

// "45 s", "3 min 5 s", "1 h 12 min", "2 d 4 h".
export function duration(seconds) {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return '—';
  const s = Math.max(0, Math.round(seconds));
  const d = Math.floor(s / 86400);
  const h = Math.floor((s % 86400) / 3600);
  const min = Math.floor((s % 3600) / 60);
  const sec = s % 60;
  if (d) return t('time.d', { n: d }) + (h ? ' ' + t('time.h', { n: h }) : '');
  if (h) return t('time.h', { n: h }) + (min ? ' ' + t('time.min', { n: min }) : '');
  if (min) return t('time.min', { n: min }) + (sec ? ' ' + t('time.s', { n: sec }) : '');
  return t('time.s', { n: sec });
}

export function humanDuration(text) {
  const n = parseDuration(text);
  return n === null ? (String(text ?? '').trim() || '—') : duration(n);
}

// Share of a download done, 0 to 100, or null when it cannot be told.
// The ratio field reads like "42.5%"; failing that, done size / file size.
export function progressPercent(record) {
  const m = /^\s*(\d+(?:\.\d+)?)\s*%?\s*$/.exec(String(record._downloaded_ratio ?? ''));
  let pct = m ? Number(m[1]) : null;
  if (pct === null) {
    const done = plainNumber(record._donesize);
    const size = plainNumber(record._filesize);
    if (done !== null && size !== null && size > 0) pct = (done / size) * 100;
  }
  if (pct === null || !Number.isFinite(pct)) return null;
  return Math.min(100, Math.max(0, pct));
}

export function percentText(pct) {
  if (pct === null) return '—';
  return formatPercent(pct, pct >= 10 || pct === 0 ? 0 : 1);
}

// Time left of a download: whole seconds, or "-" while it has no speed.
export function timeLeft(record) {
  const text = String(record._remaining ?? '').trim();
  return /^\d+$/.test(text) ? Number(text) : null;
}

// A field key for people: "_Download_speed" reads "Download speed".
export function labelOf(key) {
  const name = String(key).replace(/^_/, '').replace(/_/g, ' ').trim();
  return name === '' ? t('details.noLabel') : name.charAt(0).toUpperCase() + name.slice(1);
}

// "1st", "2nd", "3rd", "4th" (or "1.", "1er", "1.º").
export const ordinal = ordinalOf;

const SIZE_LABEL = /size|bytes|\bdone\b|(down|up)loaded (total|data)|transferred|xferred|\bsent\b|received/i;
const SPEED_LABEL = /speed|rate/i;
const TIME_LABEL = /\b(uptime|waited|remaining|eta|duration|transfer time|time left)\b/i;

// A record's values made readable for the details dialog: sizes in binary
// units (exact bytes kept), speeds per second, durations, thousands separators.
export function readableRecord(record) {
  const out = {};
  for (const [key, raw] of Object.entries(record)) {
    const value = String(raw).trim();
    const label = key.replace(/_/g, ' ');
    let text = value;
    // A statistic of this session and of all time, in whole bytes: "1572864 (4509715660)".
    const pair = /^(\d+) \((\d+)\)$/.exec(value);
    if (pair && SIZE_LABEL.test(label)) text = humanSize(pair[1]) + ' (' + humanSize(pair[2]) + ')';
    else if (SPEED_LABEL.test(label)) text = humanSpeed(value);
    else if (SIZE_LABEL.test(label) && parseBytes(value) !== null) {
      const n = parseBytes(value);
      text = n >= 1024 ? t('details.exactBytes', { size: humanSize(value), n: Math.round(n) }) : humanSize(value);
    } else if (TIME_LABEL.test(label) && parseDuration(value) !== null) text = humanDuration(value);
    else if (/^\d{4,}$/.test(value)) text = count(value);
    out[key] = text;
  }
  return out;
}

// A few names of many, for a confirmation that leads with the count:
// "Among them: a.iso, b.iso, c.iso and 997 more." among: the keys of the
// two sentences, for a list whose noun another language words otherwise.
const AMONG = { all: key('list.among'), more: key('list.amongMore') };

export function fewNames(names, among = AMONG, shown = 3) {
  const few = names.slice(0, shown).join(t('list.comma'));
  const rest = names.length - Math.min(shown, names.length);
  return rest ? t(among.more, { names: few, n: rest }) : t(among.all, { names: few });
}
