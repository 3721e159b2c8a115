// Shared files: what we offer, its priority, renaming and deleting.

import { el, setText } from '../dom.js';
import { command } from '../gateway.js';
import { humanSize } from '../format.js';
import { prioritySelect, renderList } from './common.js';

const PRIORITIES = ['auto', 'release', 'veryhigh', 'high', 'normal', 'low', 'verylow'];

const view = {
  id: 'shared',
  title: 'Shared',
  mount(section, ctx) {
    this.ctx = ctx;
    this.items = el('div', { class: 'list', testid: 'shared-list' });
    this.note = el('div');
    section.append(el('div', { class: 'card' }, el('h2', { text: 'Shared files' }),
      this.note, this.items));
  },
  commands() {
    return [command('amule_show_shared')];
  },
  render([result]) {
    renderList(this, result, 'No shared files.', (r) => r._hash || r._filename);
  },
  createRow() {
    const row = el('article', { class: 'item', testid: 'shared-row' });
    const p = {
      name: el('div', { class: 'item-title', testid: 'sh-name' }),
      prio: el('span', { class: 'chip soft', testid: 'sh-priority' }),
      meta: el('div', { class: 'meta', testid: 'sh-meta' }),
      select: prioritySelect(PRIORITIES, 'sh-priority-select'),
      rename: el('form', { class: 'row wrap rename', hidden: true, testid: 'sh-rename-form' }),
      newName: el('input', { class: 'grow', testid: 'sh-rename-input', 'aria-label': 'New name' }),
    };
    p.rename.append(p.newName, el('button', { type: 'submit', class: 'btn small primary',
      testid: 'sh-rename-save' }, 'Save name'), el('button', { type: 'button', class: 'btn small ghost',
      onclick: () => { p.rename.hidden = true; } }, 'Cancel'));
    p.rename.addEventListener('submit', (e) => {
      e.preventDefault();
      this.rename(row);
    });
    p.select.addEventListener('change', () => this.setPriority(row));
    row.parts = p;
    row.append(el('div', { class: 'item-head' }, p.name), el('div', { class: 'chips' }, p.prio),
      p.meta, el('div', { class: 'row wrap actions' }, p.select,
        el('button', { type: 'button', class: 'btn small', testid: 'sh-rename',
          onclick: () => this.openRename(row) }, 'Rename'),
        el('button', { type: 'button', class: 'btn small danger', testid: 'sh-delete',
          onclick: () => this.remove(row) }, 'Delete'),
        el('button', { type: 'button', class: 'btn small ghost', testid: 'sh-details',
          onclick: () => this.ctx.details('Shared file details', () =>
            command('amule_info_shared', row.record._hash)) }, 'Details')), p.rename);
    return row;
  },
  updateRow(row, r) {
    row.record = r;
    row.dataset.hash = r._hash || '';
    setText(row.parts.name, r._filename);
    setText(row.parts.prio, 'Priority: ' + (r._priority || '—'));
    setText(row.parts.meta, [humanSize(r._filesize),
      'Sent ' + humanSize(r._xferred_size) + ' (all time ' + humanSize(r._xferred_size_all) + ')',
      'Requests ' + (r._request || '0') + ' (' + (r._request_all || '0') + ')',
      'Accepted ' + (r._accepted || '0') + ' (' + (r._accepted_all || '0') + ')'].join(' · '));
    if (document.activeElement !== row.parts.select) row.parts.select.value = '';
  },
  async openRename(row) {
    row.parts.rename.hidden = false;
    row.parts.newName.value = row.record._filename || '';
    row.parts.newName.focus();
    const cmds = this.ctx.build(() => [command('amule_filename_get', row.record._hash)]);
    const results = cmds && await this.ctx.run(cmds);
    const name = results && results[0].records.length ? results[0].records[0]._filename : null;
    if (name && document.activeElement === row.parts.newName
      && row.parts.newName.value === row.record._filename) row.parts.newName.value = name;
  },
  async rename(row) {
    const name = row.parts.newName.value.trim();
    if (!name) return this.ctx.notify('Type the new name first.', 'error');
    const cmds = this.ctx.build(() => [command('amule_filename_set', row.record._hash, name)]);
    if (!cmds) return null;
    row.parts.rename.hidden = true;
    return this.ctx.act(cmds, ['Rename to ' + name]);
  },
  setPriority(row) {
    const prio = row.parts.select.value;
    if (!prio) return null;
    return this.ctx.act(() => [command('amule_shared_priority', prio, row.record._hash)],
      ['Priority ' + prio + ' for ' + row.record._filename]);
  },
  async remove(row) {
    const name = row.record._filename;
    if (!await this.ctx.confirm('Delete the shared file "' + name + '"?')) return null;
    return this.ctx.act(() => [command('amule_shared_delete', row.record._hash)],
      ['Delete ' + name]);
  },
};

export default view;
