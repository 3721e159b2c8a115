// The message line under the tabs: the latest outcome of an action in the
// view that is shown, never over any control, with a history the user can
// open. Changing the view takes the current message away (the history keeps
// it); a message may offer buttons (such as running an action again).

import { el, setText, clear } from './dom.js';
import { t, formatTime } from './i18n.js';

const KEEP = 50;
const $ = (id) => document.getElementById(id);
const history = [];
let current = null;

function itemNode(entry, testid) {
  return el('div', { class: 'message ' + entry.kind, role: entry.kind === 'error' ? 'alert' : null,
    testid }, el('span', { class: 'message-kind', text: entry.kind === 'error' ? t('msg.failed')
    : (entry.kind === 'ok' ? t('msg.done') : t('msg.note')) }), ' ', el('span', { class: 'message-text',
    text: entry.text }),
  entry.list.length ? el('ul', { class: 'message-list' },
    entry.list.map((line) => el('li', { text: line }))) : null);
}

function showBar() {
  $('message-bar').hidden = !current && !history.length;
  $('message-dismiss').hidden = !current;
  setText($('message-history-count'), String(history.length));
}

// The current message leaves the line: its offer (if any) is declined.
function drop() {
  const entry = current;
  current = null;
  clear($('message-now'));
  if (entry && entry.onDrop) entry.onDrop();
}

// kind: 'ok' (green), 'error' (red), 'info'. list: lines shown under the text.
// offer: { buttons: [[label, fn, testid]], onDrop } — the buttons act once.
export function say(text, kind = 'ok', list = [], offer = null) {
  const entry = { text, kind, list, at: new Date() };
  history.unshift(entry);
  history.length = Math.min(history.length, KEEP);
  drop();
  current = entry;
  const node = itemNode(entry, 'notice');
  if (offer) {
    entry.onDrop = offer.onDrop;
    node.append(el('span', { class: 'row message-offer' }, offer.buttons.map(([label, fn, testid]) =>
      el('button', { type: 'button', class: 'btn small', testid, onclick: () => {
        entry.onDrop = null;
        drop();
        showBar();
        fn();
      } }, label))));
  }
  $('message-now').append(node);
  showBar();
  return entry;
}

// Kept in the history only: for errors shown next to their field.
export function remember(text, kind = 'error') {
  history.unshift({ text, kind, list: [], at: new Date() });
  history.length = Math.min(history.length, KEEP);
  showBar();
}

// The view changed: the current message no longer speaks of what is shown.
export function leaveView() {
  drop();
  showBar();
}

export function clearMessages() {
  drop();
  history.length = 0;
  showBar();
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
    drop();
    showBar();
  });
}
