// Shared files: what we offer, its priority, renaming and deleting; the
// ed2k links of the files chosen, copied at once.

import { el, setText, setAttr } from '../dom.js';
import { command, InputError } from '../gateway.js';
import { humanSize, parseBytes, count } from '../format.js';
import { outcome, splitListing } from '../outcome.js';
import { createTable } from '../table.js';
import { whileBusy, prioritySelect, priorityKey, renderList, createCopier } from '../widgets.js';
import { ed2kLink } from '../links.js';
import { t, key } from '../i18n.js';

const PRIORITIES = [['auto', key('priority.auto')], ['release', key('priority.release')],
  ['veryhigh', key('priority.veryHigh')], ['high', key('priority.high')], ['normal', key('priority.normal')],
  ['low', key('priority.low')], ['verylow', key('priority.veryLow')]];
const SELECT_TEXTS = { group: key('shared.selectedGroup'), all: key('shared.selectAll'),
  selected: key('shared.selected'), none: key('shared.noneSelected') };
const ORDER = Object.fromEntries(PRIORITIES.map(([v], i) => [v, PRIORITIES.length - i]));

// A new file name stays in its folder: no slash, not . or .., no control
// characters, at most 255 bytes. Checked here, before anything is sent.
export function checkFileName(name, input = null) {
  if (name.includes('/') || name === '.' || name === '..' || /[\u0000-\u001f\u007f]/.test(name)
    || new TextEncoder().encode(name).length > 255) {
    throw new InputError(t('shared.badName'), input);
  }
  return name;
}

function pair(now, all) {
  return t('shared.allTime', { now, all });
}

const view = {
  id: 'shared',
  title: key('tab.shared'),
  mount(section, ctx) {
    this.ctx = ctx;
    this.table = createTable({ id: 'shared', noun: key('shared.count'), label: key('shared.listName'),
      rowTestid: 'shared-row', keyOf: (r) => r._hash, filterText: (r) => r._filename || '',
      defaultSort: { col: 'name', dir: 'asc' }, columns: this.columns(),
      select: { prefix: 'sh', name: (r) => r._filename, texts: SELECT_TEXTS } });
    this.selection = this.table.selection;
    this.note = el('div');
    this.copier = createCopier('sh-copy-box');
    this.bulk = this.selection.bar(el('button', { type: 'button', class: 'btn small', testid: 'sh-copy-links',
      onclick: () => this.copyLinks(this.selection.records()) }, t('shared.copyLinks')), this.copier.node);
    section.append(el('div', { class: 'card' }, el('h2', { text: t('shared.title') }), this.table.toolbar,
      this.bulk, this.note, el('div', { class: 'table-wrap' }, this.table.node), this.table.footer));
  },
  columns() {
    return [
      { id: 'name', label: key('column.name'), className: 'col-name', sort: (r) => r._filename,
        create: (td, tr) => this.nameCell(td, tr),
        update: (td, r, tr) => {
          setText(tr.name, r._filename);
          if (tr.dataset.hash !== r._hash) tr.dataset.hash = r._hash;
        } },
      { id: 'size', label: key('column.size'), className: 'num', sort: (r) => parseBytes(r._filesize),
        create: (td) => td.append(el('span', { testid: 'sh-size' })),
        update: (td, r) => setText(td.firstChild, humanSize(r._filesize)) },
      { id: 'sent', label: key('column.sent'), className: 'num col-wide', sort: (r) => parseBytes(r._xferred_size_all),
        create: (td) => td.append(el('span', { testid: 'sh-sent' })),
        update: (td, r) => setText(td.firstChild, pair(humanSize(r._xferred_size),
          humanSize(r._xferred_size_all))) },
      { id: 'requests', label: key('column.requests'), className: 'num col-wide', sort: (r) => parseBytes(r._request_all),
        create: (td) => td.append(el('span', { testid: 'sh-requests' })),
        update: (td, r) => setText(td.firstChild, pair(count(r._request || '0'), count(r._request_all || '0'))) },
      { id: 'accepted', label: key('column.accepted'), className: 'num col-wide', sort: (r) => parseBytes(r._accepted_all),
        create: (td) => td.append(el('span', { testid: 'sh-accepted' })),
        update: (td, r) => setText(td.firstChild, pair(count(r._accepted || '0'),
          count(r._accepted_all || '0'))) },
      { id: 'priority', label: key('column.priority'), className: 'col-priority',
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
          setAttr(tr.prio, 'aria-label', t('priority.of', { name: r._filename }));
          setText(td.lastChild, r._priority || '');
        } },
      { id: 'actions', label: key('column.actions'), hideLabel: true, className: 'col-actions',
        create: (td, tr) => td.append(
          el('button', { type: 'button', class: 'btn small', testid: 'sh-rename',
            onclick: () => this.openRename(tr) }, t('shared.rename')),
          el('button', { type: 'button', class: 'btn small danger', testid: 'sh-delete',
            onclick: (e) => this.remove(tr, e.currentTarget) }, t('shared.delete')),
          el('button', { type: 'button', class: 'btn small ghost', testid: 'sh-details',
            onclick: (e) => this.ctx.details(t('details.of', { name: tr.record._filename }),
              () => command('amule_info_shared', tr.record._hash), e.currentTarget) }, t('action.details'))),
        update: () => {} },
    ];
  },
  nameCell(td, tr) {
    tr.name = el('span', { class: 'name', testid: 'sh-name' });
    tr.newName = el('input', { class: 'grow', testid: 'sh-rename-input', 'aria-label': t('shared.newName') });
    tr.renameForm = el('form', { class: 'row wrap rename', hidden: true, testid: 'sh-rename-form' },
      tr.newName, el('button', { type: 'submit', class: 'btn small primary', testid: 'sh-rename-save' },
        t('shared.saveName')), el('button', { type: 'button', class: 'btn small ghost',
        onclick: () => { tr.renameForm.hidden = true; } }, t('action.cancelEdit')));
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
    renderList(this, result, t('shared.empty'), '_hash');
  },
  // The links go one a line; a file whose size or hash the list lacks has
  // none, and is counted.
  async copyLinks(records) {
    if (!records.length) return this.ctx.say(t('list.selectFirst'), 'error');
    const links = records.map((r) => ed2kLink(r._filename, r._filesize, r._hash)).filter(Boolean);
    const missing = records.length - links.length;
    const lacking = missing ? t('shared.noLink', { n: missing }) : '';
    if (!links.length) return this.ctx.say(lacking, 'error');
    const copied = await this.copier.copy(links.join('\n'));
    const said = copied ? t('shared.linksCopied', { n: links.length }) : t('list.copyByHand');
    return this.ctx.say([said, lacking].filter(Boolean).join(' '), copied && !missing ? 'ok' : 'error');
  },
  openRename(tr) {
    tr.renameForm.hidden = false;
    tr.newName.value = tr.record._filename || '';
    tr.newName.focus();
  },
  // A refused name leaves the form open with what was typed.
  async rename(tr, button) {
    const name = tr.newName.value.trim();
    if (!name) return this.ctx.say(t('shared.nameFirst'), 'error');
    const res = await this.ctx.act({ button, busyLabel: t('action.saving'),
      commands: () => [command('amule_filename_set', tr.record._hash, checkFileName(name, tr.newName))],
      okText: t('shared.renamed', { name }), failText: t('shared.notRenamed') });
    if (res && res.ok) tr.renameForm.hidden = true;
    return res;
  },
  setPriority(tr) {
    const prio = tr.prio.value;
    const found = PRIORITIES.find(([v]) => v === prio);
    const label = found ? t(found[1]) : prio;
    tr.signature = null;
    return this.ctx.act({ button: tr.prio,
      commands: () => [command('amule_shared_priority', prio, tr.record._hash)],
      okText: t('priority.set', { name: tr.record._filename, priority: label }),
      failText: t('priority.notSet', { name: tr.record._filename }) });
  },
  // The daemon says nothing about a delete: the list read in the same
  // request tells whether the file went.
  async remove(tr, button) {
    const { _filename: name, _hash: hash } = tr.record;
    if (!await this.ctx.confirm(t('shared.deleteConfirm', { name }), t('shared.delete'))) return null;
    return whileBusy(button, async () => {
      const cmds = this.ctx.build(() => [command('amule_shared_delete', hash),
        command('amule_show_shared')]);
      const results = cmds && await this.ctx.run(cmds);
      if (!results) return null;
      const o = outcome(results[0]);
      const listing = splitListing(results[1], '_hash');
      if (!o.ok) this.ctx.say(t('shared.notDeleted', { why: o.text }), 'error');
      else if (listing.messages.length) this.ctx.say(t('shared.deleteUnchecked', { why: listing.messages[0] }), 'error');
      else if (listing.items.some((r) => r._hash === hash)) this.ctx.say(t('shared.kept', { name }), 'error');
      else this.ctx.say(t('shared.deleted', { name }), 'ok');
      await this.ctx.refresh();
      return results;
    }, t('action.deleting'));
  },
};

export default view;
