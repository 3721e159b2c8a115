// The message line under the tabs: the latest outcome, kept until the next
// one, never over any control, with a history the user can open.

import { el, setText, clear } from './dom.js';
import { t, formatTime } from './i18n.js';

const KEEP = 50;
const $ = (id) => document.getElementById(id);
const history = [];

function itemNode(entry, testid) {
  return el('div', { class: 'message ' + entry.kind, role: entry.kind === 'error' ? 'alert' : null,
    testid }, el('span', { class: 'message-kind', text: entry.kind === 'error' ? t('msg.failed')
    : (entry.kind === 'ok' ? t('msg.done') : t('msg.note')) }), ' ', el('span', { class: 'message-text',
    text: entry.text }),
  entry.list.length ? el('ul', { class: 'message-list' },
    entry.list.map((line) => el('li', { text: line }))) : null);
}

// kind: 'ok' (green), 'error' (red), 'info'. list: lines shown under the text.
export function say(text, kind = 'ok', list = []) {
  const entry = { text, kind, list, at: new Date() };
  history.unshift(entry);
  history.length = Math.min(history.length, KEEP);
  const box = clear($('message-now'));
  box.append(itemNode(entry, 'notice'));
  $('message-bar').hidden = false;
  setText($('message-history-count'), String(history.length));
  return entry;
}

export function clearMessages() {
  history.length = 0;
  clear($('message-now'));
  $('message-bar').hidden = true;
}

function openHistory() {
  const list = clear($('history-list'));
  for (const entry of history) {
    list.append(el('li', { class: 'history-item' }, el('time', { class: 'muted small',
      text: formatTime(entry.at) }), itemNode(entry, 'history-entry')));
  }
  $('history').showModal();
}

export function wireMessages() {
  $('message-history').addEventListener('click', openHistory);
  $('message-dismiss').addEventListener('click', () => {
    clear($('message-now'));
    $('message-bar').hidden = true;
  });
}
