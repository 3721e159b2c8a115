// Small pieces shared by the views.

import { el } from '../dom.js';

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
