// Small pieces shared by the views.

import { el, syncList } from '../dom.js';

export function emptyNote(text) {
  return el('p', { class: 'muted empty', testid: 'empty', text });
}

export function errorNote(text) {
  return el('p', { class: 'error-text', testid: 'command-error', text });
}

export function prioritySelect(priorities, testid) {
  return el('select', { class: 'select small', testid, 'aria-label': 'Priority' },
    el('option', { value: '', text: 'Priority…' }),
    priorities.map((p) => el('option', { value: p, text: p })));
}

// A labelled input inside a form.
export function field(label, input, hint) {
  return el('label', { class: 'field' }, el('span', { text: label }), input,
    hint ? el('small', { class: 'muted', text: hint }) : null);
}

// Shows one listing command's records in view.items, keyed by keyOf: its errmsg in
// view.note when it failed, emptyText when it listed nothing. Returns the rows shown.
export function renderList(view, result, emptyText, keyOf) {
  view.note.replaceChildren();
  const rows = result.errno === 0 ? result.records : [];
  if (result.errno !== 0) view.note.append(errorNote(result.errmsg));
  else if (!rows.length) view.note.append(emptyNote(emptyText));
  syncList(view.items, rows, keyOf, (r) => view.createRow(r), (node, r) => view.updateRow(node, r));
  return rows;
}
