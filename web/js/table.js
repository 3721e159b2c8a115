// A compact list of items: a table on a desktop, cards on a phone (CSS),
// sortable by its column headers, narrowed by a filter box, with the choice
// of sort and filter kept per list in local storage. Rows are keyed: a
// refresh updates the cells that changed and moves only rows out of place.

import { el, setText, syncList } from './dom.js';
import { t } from './i18n.js';

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

function load(id) {
  try {
    return JSON.parse(localStorage.getItem('list:' + id)) || {};
  } catch {
    return {};
  }
}

function save(id, choice) {
  try {
    localStorage.setItem('list:' + id, JSON.stringify(choice));
  } catch {
    // Storage full or blocked: the choice lasts until the page is left.
  }
}

function compare(a, b) {
  const an = a === null || a === undefined || a === '';
  const bn = b === null || b === undefined || b === '';
  if (an || bn) return an === bn ? 0 : (an ? 1 : -1);
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return collator.compare(String(a), String(b));
}

// spec: { id, noun: key of the count message ({ one: '{n} download', ... }), columns, keyOf, filterText(r),
//         defaultSort: { col, dir }, rowTestid, onRowCreated?(tr) }
// column: { id, label (a key), sort?(r), className?, create(td, tr), update(td, r, tr), hideLabel? }
export function createTable(spec) {
  const saved = load(spec.id);
  const table = {
    spec,
    items: [],
    shown: [],
    sort: saved.sort && spec.columns.some((c) => c.id === saved.sort.col && c.sort)
      ? saved.sort : (spec.defaultSort || null),
    filter: typeof saved.filter === 'string' ? saved.filter : '',
  };
  const label = t(spec.label);
  table.filterInput = el('input', { type: 'search', class: 'filter', value: table.filter,
    placeholder: t('list.filter', { what: label }), 'aria-label': t('list.filter', { what: label }),
    testid: spec.id + '-filter' });
  table.filterInput.addEventListener('input', () => {
    table.filter = table.filterInput.value;
    remember(table);
    table.render(table.items);
  });
  table.countText = el('span', { class: 'muted small count', testid: spec.id + '-count',
    'aria-live': 'polite' });
  table.sortSelect = sortSelect(table);
  table.toolbar = el('div', { class: 'row wrap list-tools' }, table.filterInput,
    table.sortSelect, table.countText);
  table.heads = spec.columns.map((c) => headCell(table, c));
  table.body = el('tbody', { testid: spec.id + '-rows' });
  table.node = el('table', { class: 'grid-table ' + spec.id + '-table', testid: spec.id + '-table' },
    el('caption', { class: 'visually-hidden', text: label }),
    el('thead', {}, el('tr', {}, table.heads)), table.body);
  table.render = (items) => render(table, items);
  table.invalidate = () => invalidate(table);
  showSort(table);
  return table;
}

function remember(table) {
  save(table.spec.id, { sort: table.sort, filter: table.filter });
}

function headCell(table, column) {
  const th = el('th', { scope: 'col', class: column.className || '', dataset: { col: column.id } });
  if (!column.sort) {
    th.append(column.hideLabel ? el('span', { class: 'visually-hidden', text: t(column.label) })
      : t(column.label));
    return th;
  }
  th.append(el('button', { type: 'button', class: 'sort', testid: 'sort-' + column.id,
    onclick: () => setSort(table, column.id) }, t(column.label),
  el('span', { class: 'sort-mark', 'aria-hidden': 'true' })));
  return th;
}

function sortSelect(table) {
  const options = [];
  for (const c of table.spec.columns.filter((col) => col.sort)) {
    options.push(el('option', { value: c.id + ':asc', text: t('list.sortUp', { column: t(c.label) }) }));
    options.push(el('option', { value: c.id + ':desc', text: t('list.sortDown', { column: t(c.label) }) }));
  }
  const select = el('select', { class: 'select phone-only', 'aria-label': t('list.sortBy'),
    testid: table.spec.id + '-sort' }, options);
  select.addEventListener('change', () => {
    const [col, dir] = select.value.split(':');
    table.sort = { col, dir };
    remember(table);
    showSort(table);
    table.render(table.items);
  });
  return select;
}

function setSort(table, col) {
  const same = table.sort && table.sort.col === col;
  table.sort = { col, dir: same && table.sort.dir === 'asc' ? 'desc' : 'asc' };
  remember(table);
  showSort(table);
  table.render(table.items);
}

function showSort(table) {
  table.heads.forEach((th, i) => {
    const c = table.spec.columns[i];
    if (!c.sort) return;
    const on = table.sort && table.sort.col === c.id;
    th.setAttribute('aria-sort', on ? (table.sort.dir === 'asc' ? 'ascending' : 'descending') : 'none');
    setText(th.querySelector('.sort-mark'), on ? (table.sort.dir === 'asc' ? '▲' : '▼') : '');
  });
  if (table.sort) table.sortSelect.value = table.sort.col + ':' + table.sort.dir;
}

function render(table, items) {
  const { spec } = table;
  table.items = items;
  const words = table.filter.toLowerCase().split(/\s+/).filter(Boolean);
  let shown = words.length ? items.filter((r) => {
    const text = spec.filterText(r).toLowerCase();
    return words.every((w) => text.includes(w));
  }) : items.slice();
  const column = table.sort && spec.columns.find((c) => c.id === table.sort.col);
  if (column && column.sort) {
    const keyed = shown.map((r, i) => ({ r, k: column.sort(r), i }));
    const dir = table.sort.dir === 'desc' ? -1 : 1;
    keyed.sort((a, b) => (compare(a.k, b.k) * dir) || (a.i - b.i));
    shown = keyed.map((x) => x.r);
  }
  table.shown = shown;
  syncList(table.body, shown, spec.keyOf, (r) => createRow(table, r), (tr, r) => updateRow(table, tr, r));
  setText(table.countText, shown.length === items.length ? t(spec.noun, { n: items.length })
    : t('list.shownOf', { shown: shown.length, all: t(spec.noun, { n: items.length }) }));
  table.node.hidden = shown.length === 0;
  table.toolbar.hidden = items.length === 0 && table.filter === '';
  return shown;
}

function createRow(table, record) {
  const tr = el('tr', { class: 'item-row', testid: table.spec.rowTestid });
  tr.cells_ = table.spec.columns.map((c) => {
    const td = el('td', { class: ((c.className || '') + ' c-' + c.id).trim(), dataset: { label: t(c.label) } });
    c.create(td, tr);
    tr.append(td);
    return td;
  });
  tr.record = record;
  return tr;
}

// A row whose record holds the same texts as when it was drawn is left alone.
function updateRow(table, tr, record) {
  tr.record = record;
  const signature = Object.values(record).join('\u0001');
  if (tr.signature === signature) return;
  tr.signature = signature;
  table.spec.columns.forEach((c, i) => c.update(tr.cells_[i], record, tr));
}

// Makes the next render redraw every row (after an action whose controls
// may now show something the daemon did not take).
function invalidate(table) {
  for (const tr of table.body.children) tr.signature = null;
}
