// A compact list of items: a table on a desktop, cards on a phone (CSS),
// sortable by its column headers, narrowed by a filter box, with the choice
// of sort and filter kept per list in local storage. Rows are keyed: a
// refresh updates the cells that changed and moves only rows out of place.
// Long lists are shown a page at a time, so that a list of thousands costs
// what a page costs in the page and the forms around it stay within reach.

import { el, setText, syncList } from './dom.js';
import { t, key } from './i18n.js';

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
export const PAGE_SIZE = 50;
const TEXTS = {
  previous: key('list.previous'), next: key('list.next'),
  pages: (label) => t('list.pages', { what: label }),
  range: (from, to, total) => t('list.range', { from, to, total }),
};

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

const isEmpty = (v) => v === null || v === undefined || v === '' || Number.isNaN(v);

// A text's key for sorting with plain comparison, as people read it: case
// and accents do not count, and runs of digits compare as numbers ("file 9"
// before "file 10"). Far quicker than a collator on thousands of names;
// keys are kept, since a refresh brings the same names again.
const keys = new Map();
export function textKey(text) {
  let key = keys.get(text);
  if (key === undefined) {
    key = text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase()
      .replace(/\d+/g, (d) => String(d.length).padStart(3, '0') + d);
    if (keys.size > 50000) keys.clear();
    keys.set(text, key);
  }
  return key;
}

// Orders sort keys; dir is 1 or -1. Empty values come last either way.
export function compare(a, b, dir = 1) {
  const an = isEmpty(a);
  const bn = isEmpty(b);
  if (an || bn) return an === bn ? 0 : (an ? 1 : -1);
  if (typeof a === 'number' && typeof b === 'number') return (a - b) * dir;
  const ak = textKey(String(a));
  const bk = textKey(String(b));
  return (ak < bk ? -1 : (ak > bk ? 1 : collator.compare(String(a), String(b)))) * dir;
}

// config: { id, noun: key of the count message ({ one: '{n} download', ... }), columns, keyOf, filterText(r),
//         defaultSort: { col, dir }, rowTestid, select? (rows can be chosen: a box in a
//         first column, table.selection; see createSelection) }
// column: { id, label (a key), sort?(r), className?, create(td, tr), update(td, r, tr), hideLabel? }
export function createTable(config) {
  const saved = load(config.id);
  const columns = config.columns;
  const table = {
    config,
    columns,
    items: [],
    shown: [],
    sort: saved.sort && columns.some((c) => c.id === saved.sort.col && c.sort)
      ? saved.sort : (config.defaultSort || null),
    filter: typeof saved.filter === 'string' ? saved.filter : '',
    page: 0,
    pageSize: config.pageSize || PAGE_SIZE,
  };
  const label = t(config.label);
  table.filterInput = el('input', { type: 'search', class: 'filter', value: table.filter,
    placeholder: t('list.filter', { what: label }), 'aria-label': t('list.filter', { what: label }),
    testid: config.id + '-filter' });
  table.filterInput.addEventListener('input', () => {
    table.filter = table.filterInput.value;
    table.page = 0;
    remember(table);
    table.render(table.items);
  });
  table.countText = el('span', { class: 'muted small count', testid: config.id + '-count',
    'aria-live': 'polite' });
  table.sortSelect = sortSelect(table);
  table.pagers = [pager(table, 'top'), pager(table, 'bottom')];
  table.toolbar = el('div', { class: 'row wrap list-tools' }, table.filterInput,
    table.sortSelect, table.countText, table.pagers[0].node);
  table.footer = table.pagers[1].node;
  if (config.select) {
    table.selection = createSelection(table, config.keyOf, config.select);
    table.columns = [table.selection.column, ...columns];
  }
  table.heads = table.columns.map((c) => headCell(table, c));
  table.body = el('tbody', { testid: config.id + '-rows' });
  table.node = el('table', { class: 'grid-table ' + config.id + '-table' + (config.select ? ' selectable' : ''),
    testid: config.id + '-table' },
    el('caption', { class: 'visually-hidden', text: label }),
    el('thead', {}, el('tr', {}, table.heads)), table.body);
  table.render = (items) => render(table, items);
  table.invalidate = () => invalidate(table);
  showSort(table);
  return table;
}

// Previous and Next with the rows shown between them; hidden for one page.
function pager(table, where) {
  const label = t(table.config.label);
  const step = (by) => () => {
    table.page += by;
    table.render(table.items);
  };
  const p = {
    prev: el('button', { type: 'button', class: 'btn small', testid: table.config.id + '-prev-' + where,
      onclick: step(-1) }, t(TEXTS.previous)),
    next: el('button', { type: 'button', class: 'btn small', testid: table.config.id + '-next-' + where,
      onclick: step(1) }, t(TEXTS.next)),
    text: el('span', { class: 'muted small', testid: table.config.id + '-range-' + where }),
  };
  p.node = el('nav', { class: 'row pager', 'aria-label': TEXTS.pages(label), hidden: true },
    p.prev, p.text, p.next);
  return p;
}

function showPages(table, total) {
  const pages = Math.max(1, Math.ceil(total / table.pageSize));
  const from = table.page * table.pageSize;
  for (const p of table.pagers) {
    p.node.hidden = pages === 1;
    p.prev.disabled = table.page === 0;
    p.next.disabled = table.page >= pages - 1;
    setText(p.text, TEXTS.range(Math.min(total, from + 1), Math.min(total, from + table.pageSize), total));
  }
}

function remember(table) {
  save(table.config.id, { sort: table.sort, filter: table.filter });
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
  for (const c of table.columns.filter((col) => col.sort)) {
    options.push(el('option', { value: c.id + ':asc', text: t('list.sortUp', { column: t(c.label) }) }));
    options.push(el('option', { value: c.id + ':desc', text: t('list.sortDown', { column: t(c.label) }) }));
  }
  const select = el('select', { class: 'select phone-only', 'aria-label': t('list.sortBy'),
    testid: table.config.id + '-sort' }, options);
  select.addEventListener('change', () => {
    const [col, dir] = select.value.split(':');
    table.sort = { col, dir };
    table.page = 0;
    remember(table);
    showSort(table);
    table.render(table.items);
  });
  return select;
}

function setSort(table, col) {
  const same = table.sort && table.sort.col === col;
  table.sort = { col, dir: same && table.sort.dir === 'asc' ? 'desc' : 'asc' };
  table.page = 0;
  remember(table);
  showSort(table);
  table.render(table.items);
}

function showSort(table) {
  table.heads.forEach((th, i) => {
    const c = table.columns[i];
    if (!c.sort) return;
    const on = table.sort && table.sort.col === c.id;
    th.setAttribute('aria-sort', on ? (table.sort.dir === 'asc' ? 'ascending' : 'descending') : 'none');
    setText(th.querySelector('.sort-mark'), on ? (table.sort.dir === 'asc' ? '▲' : '▼') : '');
  });
  if (table.sort) table.sortSelect.value = table.sort.col + ':' + table.sort.dir;
}

// The items in the chosen order, sorted once per list and order: typing in
// the filter only narrows what was sorted.
function ordered(table, items) {
  const by = table.sort ? table.sort.col + ':' + table.sort.dir : '';
  if (table.sorted && table.sorted.items === items && table.sorted.by === by) return table.sorted.list;
  let list = items;
  const column = table.sort && table.columns.find((c) => c.id === table.sort.col);
  if (column && column.sort) {
    const keyed = items.map((r, i) => ({ r, k: column.sort(r), i }));
    const dir = table.sort.dir === 'desc' ? -1 : 1;
    keyed.sort((a, b) => compare(a.k, b.k, dir) || (a.i - b.i));
    list = keyed.map((x) => x.r);
  }
  table.sorted = { items, by, list };
  return list;
}

// The items that pass the filter, in the chosen order.
function arrange(table, items) {
  const words = table.filter.toLowerCase().split(/\s+/).filter(Boolean);
  const list = ordered(table, items);
  if (!words.length) return list;
  return list.filter((r) => {
    const text = table.config.filterText(r).toLowerCase();
    return words.every((w) => text.includes(w));
  });
}

function render(table, items) {
  const { config } = table;
  table.items = items;
  const shown = arrange(table, items);
  table.shown = shown;
  const pages = Math.max(1, Math.ceil(shown.length / table.pageSize));
  table.page = Math.min(Math.max(0, table.page), pages - 1);
  const start = table.page * table.pageSize;
  table.visible = shown.slice(start, start + table.pageSize);
  syncList(table.body, table.visible, config.keyOf, (r) => createRow(table, r),
    (tr, r) => updateRow(table, tr, r));
  showPages(table, shown.length);
  setText(table.countText, shown.length === items.length ? t(config.noun, { n: items.length })
    : t('list.shownOf', { shown: shown.length, all: t(config.noun, { n: items.length }) }));
  table.node.hidden = shown.length === 0;
  table.toolbar.hidden = items.length === 0 && table.filter === '';
  table.selection?.keep(items);
  return shown;
}

function createRow(table, record) {
  const tr = el('tr', { class: 'item-row', testid: table.config.rowTestid });
  tr.cells_ = table.columns.map((c) => {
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
  table.columns.forEach((c, i) => c.update(tr.cells_[i], record, tr));
}

// Makes the next render redraw every row (after an action whose controls
// may now show something the daemon did not take).
function invalidate(table) {
  for (const tr of table.body.children) tr.signature = null;
}

// The rows of a table that can be chosen, kept by key across refreshes,
// and the bar of what can be done with them. A click on a row's box
// chooses it (or not) alone; a shift-click chooses, or clears, every row
// between it and the row clicked before, in the order shown and across
// pages. On a box, Space toggles it (Shift + Space: the range), the arrow
// keys go to the box above or below and, with Shift, choose it too.
//
// select: { prefix (of the test ids), name(r) (for the box's label),
//           selectable?(r), texts: { group, all, selected ({n}), none } (keys) }
export function createSelection(table, keyOf, select) {
  const { prefix, texts } = select;
  const selectable = select.selectable || (() => true);
  const selection = { keys: new Set(), anchor: null };
  const set = (records, on) => {
    for (const r of records) {
      if (!on) selection.keys.delete(keyOf(r));
      else if (selectable(r)) selection.keys.add(keyOf(r));
    }
  };
  selection.toggle = (record, on, range) => {
    const key = keyOf(record);
    const shown = table.shown;
    const from = range && selection.anchor !== null ? shown.findIndex((r) => keyOf(r) === selection.anchor) : -1;
    const to = from >= 0 ? shown.findIndex((r) => keyOf(r) === key) : -1;
    set(to >= 0 ? shown.slice(Math.min(from, to), Math.max(from, to) + 1) : [record], on);
    selection.anchor = key;
    selection.show();
  };
  // Every row shown (all pages of the filtered list), or none.
  selection.all = (on) => {
    selection.keys.clear();
    if (on) set(table.shown, true);
    selection.show();
  };
  // Drops keys no longer listed; the bar goes with the last item.
  selection.keep = (items) => {
    if (selection.keys.size) {
      const listed = new Set(items.map(keyOf));
      for (const k of [...selection.keys]) if (!listed.has(k)) selection.keys.delete(k);
    }
    if (selection.node && selection.node.hidden !== !items.length) selection.node.hidden = !items.length;
    selection.show();
  };
  selection.records = () => table.items.filter((r) => selection.keys.has(keyOf(r)));
  selection.show = () => {
    for (const tr of table.body.children) if (tr.check) tr.check.checked = selection.keys.has(keyOf(tr.record));
    const n = selection.keys.size;
    setText(selection.count, n ? t(texts.selected, { n }) : t(texts.none));
    // Checked when every row shown (through the filter) that can be chosen is chosen.
    const shown = (table.shown || []).filter(selectable);
    selection.allBox.checked = n > 0 && shown.length > 0 && shown.every((r) => selection.keys.has(keyOf(r)));
  };
  selection.allBox = el('input', { type: 'checkbox', testid: prefix + '-select-all', class: 'row-check',
    onchange: () => selection.all(selection.allBox.checked) });
  selection.count = el('span', { class: 'muted small', testid: prefix + '-selected-count', 'aria-live': 'polite' });
  // The bar: "Select all", the count, then the view's actions.
  selection.bar = (...actions) => {
    selection.node = el('div', { class: 'row wrap bulk', role: 'group', 'aria-label': t(texts.group),
      testid: prefix + '-bulk', hidden: true },
    el('label', { class: 'check' }, selection.allBox, t(texts.all)), selection.count, actions);
    return selection.node;
  };
  selection.column = { id: 'select', label: key('column.select'), hideLabel: true, className: 'col-check',
    create: (td, tr) => td.append(box(selection, tr, prefix + '-select')),
    update: (td, r, tr) => {
      tr.check.checked = selection.keys.has(keyOf(r));
      const off = !selectable(r);
      if (tr.check.disabled !== off) tr.check.disabled = off;
      const label = t('dl.selectName', { name: select.name(r) });
      if (tr.check.getAttribute('aria-label') !== label) tr.check.setAttribute('aria-label', label);
    } };
  return selection;
}

const STEPS = { ArrowDown: 'nextElementSibling', ArrowUp: 'previousElementSibling' };

// A row's box: a click (with Shift for a range) chooses it; the arrow keys
// move to the next box, Shift + arrow choosing both.
function box(selection, tr, testid) {
  tr.check = el('input', { type: 'checkbox', testid, class: 'row-check' });
  tr.check.addEventListener('click', (event) => {
    selection.toggle(tr.record, tr.check.checked, event.shiftKey);
  });
  tr.check.addEventListener('keydown', (event) => {
    const step = STEPS[event.key];
    if (!step || event.ctrlKey || event.altKey || event.metaKey) return;
    let next = tr[step];
    while (next && (!next.check || next.check.disabled)) next = next[step];
    event.preventDefault();
    if (!next) return;
    next.check.focus();
    if (!event.shiftKey) return;
    selection.toggle(tr.record, true, false);
    selection.toggle(next.record, true, false);
  });
  return tr.check;
}
