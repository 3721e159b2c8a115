// Small page parts shared by the views: state badges, progress bars and
// buttons that show they are busy (and cannot send twice) until the answer.

import { el, setText } from './dom.js';
import { t } from './i18n.js';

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

export function connectionKind(text) {
  const s = String(text || '').toLowerCase();
  if (/not connected|disconnected|not running|\boff\b/.test(s)) return 'disconnected';
  if (/connecting/.test(s)) return 'connecting';
  if (/connected|running/.test(s)) return 'connected';
  return 'disconnected';
}

// Hides or shows a node, touching the DOM only when that changes.
export function setHidden(node, hidden) {
  if (node.hidden !== hidden) node.hidden = hidden;
}

// Sets an attribute only when its value changes (a refresh then leaves the DOM alone).
export function setAttr(node, name, value) {
  if (node.getAttribute(name) !== value) node.setAttribute(name, value);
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
