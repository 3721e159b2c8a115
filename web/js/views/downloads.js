// Downloads: the all / unfinished / finished lists with progress, speed and
// state; pause, resume, cancel and priority for one file or several at once;
// adding ed2k links; clearing finished downloads.

import { el, setText } from '../dom.js';
import { command } from '../gateway.js';
import { progressPercent, percentText, humanSize } from '../format.js';
import { prioritySelect, renderList } from './common.js';

const LISTS = [
  ['all', 'All', 'amule_show_dl'],
  ['unfinished', 'Unfinished', 'amule_show_dl_incomplete'],
  ['finished', 'Finished', 'amule_show_dl_complete'],
];
const PRIORITIES = ['auto', 'high', 'normal', 'low'];

const view = {
  id: 'downloads',
  title: 'Downloads',
  list: 'all',
  selected: new Set(),
  rows: [],
  mount(section, ctx) {
    this.ctx = ctx;
    this.filterButtons = LISTS.map(([id, label]) => el('button', {
      type: 'button', class: 'seg', testid: 'dl-filter-' + id,
      onclick: () => this.setList(id),
    }, label));
    this.items = el('div', { class: 'list', testid: 'download-list' });
    this.note = el('div');
    this.selectAll = el('input', { type: 'checkbox', testid: 'dl-select-all',
      'aria-label': 'Select all', onchange: () => this.toggleAll() });
    this.count = el('span', { class: 'muted small', testid: 'dl-selected-count' });
    this.bulkPriority = prioritySelect(PRIORITIES, 'dl-bulk-priority');
    section.append(el('div', { class: 'card' },
      el('div', { class: 'row wrap spread' },
        el('div', { class: 'segmented', role: 'group', 'aria-label': 'Which downloads' },
          this.filterButtons),
        el('button', { type: 'button', class: 'btn ghost', testid: 'dl-clear-completed',
          onclick: () => this.clearCompleted() }, 'Clear finished')),
      el('div', { class: 'row wrap bulk' },
        el('label', { class: 'check' }, this.selectAll, 'All'), this.count,
        this.bulkButton('Pause', 'amule_download_pause', 'dl-bulk-pause'),
        this.bulkButton('Resume', 'amule_download_resume', 'dl-bulk-resume'),
        this.bulkButton('Cancel', 'amule_download_cancel', 'dl-bulk-cancel', 'danger'),
        el('span', { class: 'row' }, this.bulkPriority, el('button', {
          type: 'button', class: 'btn small', testid: 'dl-bulk-priority-set',
          onclick: () => this.apply('amule_dl_priority', [...this.selected],
            this.bulkPriority.value),
        }, 'Set priority'))),
      this.note, this.items), this.linkCard());
    this.setList('all', false);
  },
  linkCard() {
    this.links = el('textarea', { rows: 3, testid: 'ed2k-links', id: 'ed2k-links',
      placeholder: 'ed2k://|file|name|size|hash|/  (one link a line)' });
    return el('form', { class: 'card', testid: 'ed2k-form', onsubmit: (e) => {
      e.preventDefault();
      this.addLinks();
    } }, el('h2', { text: 'Add ed2k links' }),
    el('label', { class: 'field', for: 'ed2k-links' }, el('span', { text: 'Links' })),
    this.links,
    el('div', { class: 'row end' },
      el('button', { type: 'submit', class: 'btn primary', testid: 'ed2k-add' }, 'Add links')));
  },
  bulkButton(label, name, testid, kind = '') {
    return el('button', { type: 'button', class: 'btn small ' + kind, testid,
      onclick: () => this.apply(name, [...this.selected]) }, label);
  },
  setList(id, refresh = true) {
    this.list = id;
    this.filterButtons.forEach((b, i) => b.setAttribute('aria-pressed', String(LISTS[i][0] === id)));
    if (refresh) this.ctx.refresh();
  },
  commands() {
    return [command(LISTS.find((l) => l[0] === this.list)[2])];
  },
  render([result]) {
    this.rows = renderList(this, result, 'No downloads in this list.', (r) => r._hash || r._filename);
    const hashes = new Set(this.rows.map((r) => r._hash));
    for (const h of [...this.selected]) if (!hashes.has(h)) this.selected.delete(h);
    this.updateSelection();
  },
  createRow() {
    const parts = {
      check: el('input', { type: 'checkbox', testid: 'dl-select' }),
      name: el('div', { class: 'item-title', testid: 'dl-name' }),
      state: el('span', { class: 'chip', testid: 'dl-status' }),
      prio: el('span', { class: 'chip soft', testid: 'dl-priority' }),
      fill: el('div', { class: 'bar-fill' }),
      pct: el('span', { class: 'bar-text', testid: 'dl-percent' }),
      meta: el('div', { class: 'meta', testid: 'dl-meta' }),
      select: prioritySelect(PRIORITIES, 'dl-priority-select'),
    };
    parts.bar = el('div', { class: 'bar', role: 'progressbar', 'aria-valuemin': 0,
      'aria-valuemax': 100, testid: 'dl-progress' }, parts.fill);
    const row = el('article', { class: 'item', testid: 'download-row' });
    row.append(
      el('div', { class: 'item-head' }, parts.check, parts.name),
      el('div', { class: 'chips' }, parts.state, parts.prio),
      el('div', { class: 'bar-line' }, parts.bar, parts.pct), parts.meta,
      el('div', { class: 'row wrap actions' },
        this.rowButton(row, 'Pause', 'amule_download_pause', 'dl-pause'),
        this.rowButton(row, 'Resume', 'amule_download_resume', 'dl-resume'),
        this.rowButton(row, 'Cancel', 'amule_download_cancel', 'dl-cancel', 'danger'),
        parts.select,
        el('button', { type: 'button', class: 'btn small ghost', testid: 'dl-details',
          onclick: () => this.ctx.details('Download details', () =>
            command('amule_info_dl', row.record._hash)) }, 'Details')));
    parts.check.addEventListener('change', () => {
      if (parts.check.checked) this.selected.add(row.record._hash);
      else this.selected.delete(row.record._hash);
      this.updateSelection();
    });
    parts.select.addEventListener('change', () => this.apply('amule_dl_priority',
      [row.record._hash], parts.select.value));
    row.parts = parts;
    return row;
  },
  rowButton(row, label, name, testid, kind = '') {
    return el('button', { type: 'button', class: 'btn small ' + kind, testid,
      onclick: () => this.apply(name, [row.record._hash]) }, label);
  },
  updateRow(row, r) {
    row.record = r;
    const p = row.parts;
    row.dataset.hash = r._hash || '';
    setText(p.name, r._filename);
    p.name.title = r._filename || '';
    setText(p.state, r._status || '—');
    setText(p.prio, 'Priority: ' + (r._priority || '—'));
    const pct = progressPercent(r);
    p.fill.style.width = (pct === null ? 0 : pct) + '%';
    if (pct === null) p.bar.removeAttribute('aria-valuenow');
    else p.bar.setAttribute('aria-valuenow', pct.toFixed(1));
    setText(p.pct, percentText(pct));
    setText(p.meta, [humanSize(r._donesize) + ' of ' + humanSize(r._filesize),
      'Speed ' + (r._speed || '—'), 'Sources ' + (r._source || '—'),
      'Remaining ' + (r._remaining || '—')].join(' · '));
    p.check.checked = this.selected.has(r._hash);
    if (document.activeElement !== p.select) p.select.value = '';
  },
  updateSelection() {
    const n = this.selected.size;
    setText(this.count, n ? n + ' selected' : 'None selected');
    this.selectAll.checked = n > 0 && n === this.rows.length;
  },
  toggleAll() {
    this.selected.clear();
    if (this.selectAll.checked) this.rows.forEach((r) => this.selected.add(r._hash));
    for (const row of this.items.children) row.parts.check.checked = this.selected.has(row.record._hash);
    this.updateSelection();
  },
  async apply(name, hashes, priority) {
    if (!hashes.length) return this.ctx.notify('Select one or more downloads first.', 'error');
    if (name === 'amule_dl_priority' && !priority) return null;
    if (name === 'amule_download_cancel' && !await this.ctx.confirm(
      'Cancel ' + hashes.length + ' download(s)? What was downloaded is thrown away.')) return null;
    const names = hashes.map((h) => (this.rows.find((r) => r._hash === h) || {})._filename || h);
    const cmds = this.ctx.build(() => hashes.map((h) => (priority
      ? command(name, priority, h) : command(name, h))));
    const verb = { amule_download_pause: 'Pause', amule_download_resume: 'Resume',
      amule_download_cancel: 'Cancel', amule_dl_priority: 'Priority ' + priority }[name];
    return this.ctx.act(cmds, names.map((n) => verb + ' ' + n));
  },
  async clearCompleted() {
    await this.ctx.act([command('amule_clear_completed')], ['Clear finished downloads']);
  },
  async addLinks() {
    const links = this.links.value.split(/\r?\n/).map((l) => l.trim()).filter(Boolean);
    if (!links.length) return this.ctx.notify('Paste one or more ed2k links first.', 'error');
    const cmds = this.ctx.build(() => links.map((l) => command('amule_add_ed2k', l)));
    if (!cmds) return null;
    const results = await this.ctx.act(cmds, links.map((l) => 'Add ' + shorten(l)));
    if (results) this.links.value = '';
    return results;
  },
};

function shorten(text) {
  return text.length > 60 ? text.slice(0, 57) + '…' : text;
}

export default view;
