// What a command's result means: success, the daemon's refusal, a stopped
// service, or a listing whose "rows" are really the client's message.
// Nothing here trusts a record for more than it says.

import { t, key } from './i18n.js';
import { SENTENCES } from './contract.js';

const STOPPED = new RegExp(SENTENCES.not_running, 'i');
const FAILURE_LABELS = /^_(error|connection_failed|unknown_command|failed)$/i;

const ERRNO_TEXT = { 1: key('result.notAvailable'), 2: key('result.notAccepted') };

function values(record) {
  return Object.values(record || {}).map((v) => String(v).trim());
}

// The one text a record carries, for showing: "Error:" and the like taken off.
export function recordText(record) {
  const text = values(record).filter(Boolean).join(' ');
  return plainWords(text);
}

// The daemon's words made fit for a message: no "Error:" label, no
// command usage (angle brackets and option bars), a full stop at the end.
export function plainWords(text) {
  let words = String(text ?? '').replace(/\s+/g, ' ').trim()
    .replace(/^(error|connection failed|failed)\s*:\s*/i, '');
  // The form of an ed2k link, shown to help, is not command usage.
  const usage = words.replace(/ed2k:\/\/\|[^\s()]*\|\//gi, 'link');
  if (/<[a-z][^>]*>|\w\|\w|^use\b|^usage\b/i.test(usage)) words = t('result.usage');
  if (words && !/[.!?]$/.test(words)) words += '.';
  return words ? words.charAt(0).toUpperCase() + words.slice(1) : '';
}

export function isStoppedText(text) {
  return STOPPED.test(String(text ?? ''));
}

// True when any record of the result says the daemon is not running.
export function isStopped(result) {
  return !!result && result.records.some((r) => values(r).some(isStoppedText));
}

// A listing's records split into items (those holding the identifying
// field) and messages (the client's words, shown once, never as an item).
export function splitListing(result, idField) {
  if (result.errno !== 0) return { items: [], messages: [errnoText(result)] };
  const items = [];
  const messages = [];
  for (const record of result.records) {
    if (String(record[idField] ?? '').trim() !== '') items.push(record);
    else {
      const text = recordText(record);
      if (text && !messages.includes(text)) messages.push(text);
    }
  }
  return { items, messages };
}

export function errnoText(result) {
  return ERRNO_TEXT[result.errno] ? t(ERRNO_TEXT[result.errno]) : (result.errmsg || t('result.didNotRun'));
}

// The outcome of an editing command: ok only for a status of exactly "OK"
// or labelled lines without a failure label; otherwise the daemon's text.
export function outcome(result) {
  if (!result || result.errno !== 0) {
    return { ok: false, stopped: false, text: result ? errnoText(result) : t('result.noAnswer') };
  }
  if (isStopped(result)) {
    return { ok: false, stopped: true, text: t('service.isStopped') };
  }
  const status = result.records.map((r) => r._status).find((s) => s !== undefined);
  if (status !== undefined) {
    if (status === 'OK') return { ok: true, stopped: false, text: '' };
    return { ok: false, stopped: false, text: plainWords(status) || t('result.notConfirmed') };
  }
  const failed = result.records.find((r) => Object.keys(r).some((k) => FAILURE_LABELS.test(k)));
  if (failed) return { ok: false, stopped: false, text: recordText(failed) };
  if (!result.records.some((r) => values(r).some(Boolean))) {
    return { ok: false, stopped: false, text: t('result.empty') };
  }
  return { ok: true, stopped: false, text: '' };
}

// The labelled value whose label matches, trimmed ("" when missing).
export function field(record, pattern) {
  const key = Object.keys(record || {}).find((k) => pattern.test(k));
  return key ? String(record[key]).trim() : '';
}
