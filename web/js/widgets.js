// The parts the views are built from: state badges, progress bars, buttons
// that show they are busy (and cannot send twice) until the answer, notes,
// labelled fields, priority menus, text columns of a list, a listing shown
// in its table, and copying to the clipboard. Views build these here and
// nowhere else; the words and figures inside them come from format.js.

import { el, setText } from './dom.js';
import { splitListing } from './outcome.js';
import { t, key } from './i18n.js';

// Badge kinds with a glyph each, so that a state never rests on colour alone.
const GLYPHS = { downloading: '↓', uploading: '↑', waiting: '…', paused: '‖', stopped: '■', complete: '✓',
  error: '!', connected: '●', connecting: '◌', disconnected: '○', info: '•', neutral: '•' };

export function badge(testid) {
  return el('span', { class: 'badge neutral', testid },
    el('span', { class: 'glyph', 'aria-hidden': 'true' }), el('span', { class: 'badge-text' }));
}

export function setBadge(node, kind, text) {
  const cls = 'badge ' + kind;
  if (node.className !== cls) node.className = cls;
  setText(node.firstChild, GLYPHS[kind] || '•');
  setText(node.lastChild, text);
}

// The kind of badge for a download's state as the daemon words it.
export function downloadKind(status) {
  const s = String(status || '').toLowerCase();
  if (/complete|finished|done/.test(s)) return 'complete';
  if (/paus/.test(s)) return 'paused';
  if (/stop|cancel/.test(s)) return 'stopped';
  if (/error|corrupt|fail|insufficient/.test(s)) return 'error';
  if (/wait|queue|hashing|allocat|completing|connecting/.test(s)) return 'waiting';
  if (/download|transfer|uploading|active/.test(s)) return 'downloading';
  return 'neutral';
}

// The daemon's state and priority words the page knows, in the page's language;
// any other text is shown as the daemon wrote it.
const DAEMON_WORDS = { downloading: key('word.downloading'), waiting: key('word.waiting'),
  paused: key('word.paused'), stopped: key('word.stopped'), complete: key('word.complete'),
  completing: key('word.completing'), hashing: key('word.hashing'), allocating: key('word.allocating'),
  error: key('word.error'), uploading: key('word.uploading'), 'insufficient disk space': key('word.noSpace'),
  connecting: key('state.connecting'), connected: key('state.connected'), disconnected: key('state.disconnected'),
  auto: key('priority.auto'), release: key('priority.release'), 'very high': key('priority.veryHigh'),
  high: key('priority.high'), normal: key('priority.normal'), low: key('priority.low'),
  'very low': key('priority.veryLow') };

export function daemonWord(text) {
  const word = DAEMON_WORDS[String(text ?? '').trim().toLowerCase()];
  return word ? t(word) : text;
}

export function connectionKind(text) {
  const s = String(text || '').toLowerCase();
  if (/not connected|disconnected|not running|\boff\b/.test(s)) return 'disconnected';
  if (/connecting/.test(s)) return 'connecting';
  if (/connected|running/.test(s)) return 'connected';
  return 'disconnected';
}

export function progressBar(testid) {
  const fill = el('div', { class: 'bar-fill' });
  const bar = el('div', { class: 'bar', role: 'progressbar', 'aria-valuemin': 0,
    'aria-valuemax': 100, testid }, fill);
  const text = el('span', { class: 'bar-text' });
  return { node: el('div', { class: 'bar-line' }, bar, text), bar, fill, text };
}

export function setProgress(parts, pct, pctText, name) {
  const width = (pct === null ? 0 : pct).toFixed(1) + '%';
  if (parts.fill.style.width !== width) parts.fill.style.width = width;
  const now = pct === null ? null : pct.toFixed(1);
  if (parts.bar.getAttribute('aria-valuenow') !== now) {
    if (now === null) parts.bar.removeAttribute('aria-valuenow');
    else parts.bar.setAttribute('aria-valuenow', now);
  }
  const label = t('progress.of', { name });
  if (parts.bar.getAttribute('aria-label') !== label) parts.bar.setAttribute('aria-label', label);
  setText(parts.text, pctText);
}

// Runs fn while the button shows it is busy (disabled, aria-busy, an optional
// "Saving…" label). A click on a busy button sends nothing.
export async function whileBusy(button, fn, busyLabel) {
  if (!button) return fn();
  if (button.dataset.busy) return null;
  const label = button.textContent;
  button.dataset.busy = '1';
  button.disabled = true;
  button.setAttribute('aria-busy', 'true');
  button.classList.add('busy');
  if (busyLabel) button.textContent = busyLabel;
  try {
    return await fn();
  } finally {
    delete button.dataset.busy;
    button.disabled = false;
    button.removeAttribute('aria-busy');
    button.classList.remove('busy');
    if (busyLabel) button.textContent = label;
  }
}

export function emptyNote(text) {
  return el('p', { class: 'muted empty', testid: 'empty', text });
}

export function errorNote(text) {
  return el('p', { class: 'error-text', role: 'alert', testid: 'command-error', text });
}

// A labelled input inside a form; hint is shown under it and read with it.
export function field(label, input, hint) {
  let hintNode = null;
  if (hint) {
    hintNode = el('small', { class: 'muted hint', text: hint,
      id: (input.dataset.testid || input.id || 'f' + Math.random().toString(36).slice(2)) + '-hint' });
    input.setAttribute('aria-describedby', hintNode.id);
  }
  return el('label', { class: 'field' }, el('span', { text: label }), input, hintNode);
}

// The priority word a select knows from the daemon's text: "Very high" is
// veryhigh, "Auto (Normal)" is auto.
export function priorityKey(text) {
  const t = String(text || '').trim().toLowerCase();
  return t.startsWith('auto') ? 'auto' : t.replace(/[^a-z]/g, '');
}

// priorities: [value, key of its label]; label: the select's accessible name.
export function prioritySelect(priorities, testid, label = t('column.priority')) {
  return el('select', { class: 'select small', testid, 'aria-label': label },
    priorities.map(([value, text]) => el('option', { value, text: t(text) })));
}

// A list column that shows one text per row (see createTable).
export function textColumn(id, label, testid, value, sort, className = 'num') {
  return { id, label, className, sort, create: (td) => td.append(el('span', { testid })),
    update: (td, r) => setText(td.firstChild, value(r)) };
}

// Shows one listing in view.table: records without the identifying field
// are the client's message, shown once in view.note as an error and never
// as an item. A stopped service shows nothing (the banner says why).
// Returns the items shown.
export function renderList(view, result, emptyText, idField) {
  const { items, messages } = result.stopped ? { items: [], messages: [] }
    : splitListing(result, idField);
  view.note.replaceChildren();
  if (messages.length) view.note.append(errorNote(messages.join(' ')));
  else if (!items.length && !result.stopped) view.note.append(emptyNote(emptyText));
  view.table.render(items);
  return items;
}

// Puts text on the clipboard; where the browser has no clipboard for the
// page (a plain http address other than this machine's), the selection of
// box (or of a hidden box made for it) is copied instead. A box given is
// selected either way, so that the user can copy it where both fail.
// Returns whether the text was copied.
export async function copyText(text, box = null) {
  box?.select();
  if (navigator.clipboard) {
    try {
      await navigator.clipboard.writeText(text);
      return true;
    } catch {
      // Refused: the selection below may still be copied.
    }
  }
  const own = box ? null : el('textarea', { readonly: true, class: 'visually-hidden', 'aria-hidden': 'true' });
  if (own) {
    own.value = text;
    document.body.append(own);
    own.select();
  }
  try {
    return !!(document.execCommand && document.execCommand('copy'));
  } finally {
    own?.remove();
  }
}

// A copy of many lines for a list's bar: when the browser refuses, the
// text is shown, selected, in a box of its own for the user to copy.
export function createCopier(testid) {
  const box = el('textarea', { readonly: true, rows: 3, class: 'copy-box', testid,
    'aria-label': t('list.toCopy'), hidden: true });
  return {
    node: box,
    async copy(text) {
      box.hidden = true;
      if (await copyText(text)) return true;
      box.value = text;
      box.hidden = false;
      box.select();
      return false;
    },
  };
}
