// Small pieces shared by the views.

import { el } from '../dom.js';
import { humanSize, humanSpeed, humanDuration, count, parseBytes, parseDuration } from '../format.js';
import { splitListing } from '../outcome.js';
import { t } from '../i18n.js';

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
// "Among them: a.iso, b.iso, c.iso and 997 more."
const FEW_TEXTS = {
  names: (few, rest) => (rest ? t('list.amongMore', { names: few, n: rest }) : t('list.among', { names: few })),
};

export function fewNames(names, shown = 3) {
  return FEW_TEXTS.names(names.slice(0, shown).join(t('list.comma')), names.length - Math.min(shown, names.length));
}
