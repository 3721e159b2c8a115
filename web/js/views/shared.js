// Shared files: what we offer, its priority, renaming and deleting.

import { el, setText } from '../dom.js';
import { command, InputError } from '../gateway.js';
import { humanSize, parseBytes, count } from '../format.js';
import { outcome, splitListing } from '../outcome.js';
import { createTable } from '../table.js';
import { whileBusy, setAttr } from '../widgets.js';
import { prioritySelect, priorityKey, renderList } from './common.js';

const PRIORITIES = [['auto', 'Auto'], ['release', 'Release'], ['veryhigh', 'Very high'],
  ['high', 'High'], ['normal', 'Normal'], ['low', 'Low'], ['verylow', 'Very low']];
const ORDER = Object.fromEntries(PRIORITIES.map(([v], i) => [v, PRIORITIES.length - i]));

// A new file name stays in its folder: no slash, not . or .., no control
// characters, at most 255 bytes. Checked here, before anything is sent.
export function checkFileName(name, input = null) {
  if (name.includes('/') || name === '.' || name === '..' || /[\u0000-\u001f\u007f]/.test(name)
    || new TextEncoder().encode(name).length > 255) {
    throw new InputError('Not renamed: a file name has 1 to 255 bytes, without / or control characters,'
      + ' and is not . or ..', input);
  }
  return name;
}

function pair(now, all) {
  return now + ' (all time ' + all + ')';
}

const view = {
  id: 'shared',
  title: 'Shared',
  mount(section, ctx) {
    this.ctx = ctx;
    this.table = createTable({ id: 'shared', noun: ['shared file', 'shared files'],
      rowTestid: 'shared-row', keyOf: (r) => r._hash, filterText: (r) => r._filename || '',
      defaultSort: { col: 'name', dir: 'asc' }, columns: this.columns() });
    this.note = el('div');
    section.append(el('div', { class: 'card' }, el('h2', { text: 'Shared files' }), this.table.toolbar,
      this.note, el('div', { class: 'table-wrap' }, this.table.node), this.table.footer));
  },
  columns() {
    return [
      { id: 'name', label: 'Name', className: 'col-name', sort: (r) => r._filename,
        create: (td, tr) => this.nameCell(td, tr),
        update: (td, r, tr) => {
          setText(tr.name, r._filename);
          if (tr.dataset.hash !== r._hash) tr.dataset.hash = r._hash;
        } },
      { id: 'size', label: 'Size', className: 'num', sort: (r) => parseBytes(r._filesize),
        create: (td) => td.append(el('span', { testid: 'sh-size' })),
        update: (td, r) => setText(td.firstChild, humanSize(r._filesize)) },
      { id: 'sent', label: 'Sent', className: 'num col-wide', sort: (r) => parseBytes(r._xferred_size_all),
        create: (td) => td.append(el('span', { testid: 'sh-sent' })),
        update: (td, r) => setText(td.firstChild, pair(humanSize(r._xferred_size),
          humanSize(r._xferred_size_all))) },
      { id: 'requests', label: 'Requests', className: 'num', sort: (r) => parseBytes(r._request_all),
        create: (td) => td.append(el('span', { testid: 'sh-requests' })),
        update: (td, r) => setText(td.firstChild, pair(count(r._request || '0'), count(r._request_all || '0'))) },
      { id: 'accepted', label: 'Accepted', className: 'num', sort: (r) => parseBytes(r._accepted_all),
        create: (td) => td.append(el('span', { testid: 'sh-accepted' })),
        update: (td, r) => setText(td.firstChild, pair(count(r._accepted || '0'),
          count(r._accepted_all || '0'))) },
      { id: 'priority', label: 'Priority', className: 'col-priority',
        sort: (r) => ORDER[priorityKey(r._priority)] || 0,
        create: (td, tr) => {
          tr.prio = prioritySelect(PRIORITIES, 'sh-priority-select');
          tr.prio.addEventListener('change', () => this.setPriority(tr));
          td.append(tr.prio, el('span', { class: 'visually-hidden', testid: 'sh-priority' }));
        },
        update: (td, r, tr) => {
          if (document.activeElement !== tr.prio && !tr.prio.dataset.busy) {
            tr.prio.value = priorityKey(r._priority);
          }
          setAttr(tr.prio, 'aria-label', 'Priority of ' + r._filename);
          setText(td.lastChild, r._priority || '');
        } },
      { id: 'actions', label: 'Actions', hideLabel: true, className: 'col-actions',
        create: (td, tr) => td.append(
          el('button', { type: 'button', class: 'btn small', testid: 'sh-rename',
            onclick: () => this.openRename(tr) }, 'Rename'),
          el('button', { type: 'button', class: 'btn small danger', testid: 'sh-delete',
            onclick: (e) => this.remove(tr, e.currentTarget) }, 'Delete'),
          el('button', { type: 'button', class: 'btn small ghost', testid: 'sh-details',
            onclick: (e) => this.ctx.details('Details of ' + tr.record._filename,
              () => command('amule_info_shared', tr.record._hash), e.currentTarget) }, 'Details')),
        update: () => {} },
    ];
  },
  nameCell(td, tr) {
    tr.name = el('span', { class: 'name', testid: 'sh-name' });
    tr.newName = el('input', { class: 'grow', testid: 'sh-rename-input', 'aria-label': 'New name' });
    tr.renameForm = el('form', { class: 'row wrap rename', hidden: true, testid: 'sh-rename-form' },
      tr.newName, el('button', { type: 'submit', class: 'btn small primary', testid: 'sh-rename-save' },
        'Save name'), el('button', { type: 'button', class: 'btn small ghost',
        onclick: () => { tr.renameForm.hidden = true; } }, 'Cancel'));
    tr.renameForm.addEventListener('submit', (e) => {
      e.preventDefault();
      this.rename(tr, e.submitter);
    });
    td.append(tr.name, tr.renameForm);
  },
  commands() {
    return [command('amule_show_shared')];
  },
  render([result]) {
    renderList(this, result, 'No shared files. Finished downloads are shared here.', '_hash');
  },
  openRename(tr) {
    tr.renameForm.hidden = false;
    tr.newName.value = tr.record._filename || '';
    tr.newName.focus();
  },
  // A refused name leaves the form open with what was typed.
  async rename(tr, button) {
    const name = tr.newName.value.trim();
    if (!name) return this.ctx.say('Type the new name first.', 'error');
    const res = await this.ctx.act({ button, busyLabel: 'Saving…',
      commands: () => [command('amule_filename_set', tr.record._hash, checkFileName(name, tr.newName))],
      okText: 'Renamed to ' + name + '.', failText: 'Not renamed' });
    if (res && res.ok) tr.renameForm.hidden = true;
    return res;
  },
  setPriority(tr) {
    const prio = tr.prio.value;
    const label = (PRIORITIES.find(([v]) => v === prio) || [prio, prio])[1];
    tr.signature = null;
    return this.ctx.act({ button: tr.prio,
      commands: () => [command('amule_shared_priority', prio, tr.record._hash)],
      okText: 'Priority of ' + tr.record._filename + ' set to ' + label + '.',
      failText: 'Priority of ' + tr.record._filename + ' not changed' });
  },
  // The daemon says nothing about a delete: the list read in the same
  // request tells whether the file went.
  async remove(tr, button) {
    const { _filename: name, _hash: hash } = tr.record;
    if (!await this.ctx.confirm('Delete ' + name + '? The file is removed from the disk and no'
      + ' longer shared.', 'Delete')) return null;
    return whileBusy(button, async () => {
      const cmds = this.ctx.build(() => [command('amule_shared_delete', hash),
        command('amule_show_shared')]);
      const results = cmds && await this.ctx.run(cmds);
      if (!results) return null;
      const o = outcome(results[0]);
      const listing = splitListing(results[1], '_hash');
      if (!o.ok) this.ctx.say('Not deleted: ' + o.text, 'error');
      else if (listing.messages.length) this.ctx.say('Could not check the delete: ' + listing.messages[0], 'error');
      else if (listing.items.some((r) => r._hash === hash)) this.ctx.say('The daemon kept ' + name + '.', 'error');
      else this.ctx.say('Deleted ' + name + '.', 'ok');
      await this.ctx.refresh();
      return results;
    }, 'Deleting…');
  },
};

export default view;
