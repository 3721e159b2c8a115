// Uploads: who is fetching what from us; the names of the files chosen,
// copied at once.

import { el } from '../dom.js';
import { command } from '../gateway.js';
import { humanSize, parseBytes, humanSpeed, parseSpeed, humanDuration, parseDuration } from '../format.js';
import { createTable } from '../table.js';
import { badge, setBadge, renderList, textColumn, createCopier, daemonWord } from '../widgets.js';
import { t, key } from '../i18n.js';

const SELECT_TEXTS = { group: key('ul.selectedGroup'), all: key('ul.selectAll'), selected: key('ul.selected'),
  none: key('ul.noneSelected') };

function uploadKind(state) {
  const s = String(state || '').toLowerCase();
  if (/upload|transfer/.test(s)) return 'uploading';
  if (/finish|done|complete/.test(s)) return 'complete';
  if (/wait|queue/.test(s)) return 'waiting';
  return 'neutral';
}

const view = {
  id: 'uploads',
  title: key('tab.uploads'),
  mount(section, ctx) {
    this.ctx = ctx;
    this.table = createTable({ id: 'uploads', noun: key('ul.count'), label: key('ul.listName'), rowTestid: 'upload-row',
      keyOf: (r) => r._client_hash + '/' + (r._filename || ''),
      filterText: (r) => (r._filename || '') + ' ' + (r._client_name || ''),
      defaultSort: { col: 'speed', dir: 'desc' },
      select: { prefix: 'ul', name: (r) => r._filename || r._client_name || r._client_hash, texts: SELECT_TEXTS },
      columns: [
        textColumn('file', key('column.file'), 'ul-name', (r) => r._filename || '—', (r) => r._filename, 'col-name'),
        textColumn('peer', key('column.peer'), 'ul-client', (r) => r._client_name || r._client_hash,
          (r) => r._client_name, ''),
        textColumn('sent', key('column.sent'), 'ul-sent', (r) => humanSize(r._uploaded_size),
          (r) => parseBytes(r._uploaded_size)),
        textColumn('speed', key('column.speed'), 'ul-speed', (r) => humanSpeed(r._speed), (r) => parseSpeed(r._speed)),
        textColumn('waited', key('column.waited'), 'ul-waited', (r) => humanDuration(r._waited_time),
          (r) => parseDuration(r._waited_time)),
        textColumn('xfer', key('column.transferTime'), 'ul-xfer', (r) => humanDuration(r._xfer_time),
          (r) => parseDuration(r._xfer_time)),
        { id: 'state', label: key('column.state'), className: 'col-state', sort: (r) => r._upload_state,
          create: (td) => td.append(badge('ul-state')),
          update: (td, r) => setBadge(td.firstChild, uploadKind(r._upload_state),
            daemonWord(r._upload_state) || t('state.unknown')) },
        { id: 'actions', label: key('column.actions'), hideLabel: true, className: 'col-actions',
          create: (td, tr) => td.append(el('button', { type: 'button', class: 'btn small ghost',
            testid: 'ul-details', onclick: (e) => this.ctx.details(tr.record._client_name
              ? t('ul.detailsTitle', { peer: tr.record._client_name }) : t('ul.detailsTitleAnon'),
            () => command('amule_info_ul', tr.record._client_hash), e.currentTarget) }, t('action.details'))),
          update: () => {} },
      ] });
    this.selection = this.table.selection;
    this.note = el('div');
    this.copier = createCopier('ul-copy-box');
    this.bulk = this.selection.bar(el('button', { type: 'button', class: 'btn small', testid: 'ul-copy-names',
      onclick: () => this.copyNames(this.selection.records()) }, t('ul.copyNames')), this.copier.node);
    section.append(el('div', { class: 'card' }, el('h2', { text: t('ul.title') }), this.table.toolbar,
      this.bulk, this.note, el('div', { class: 'table-wrap' }, this.table.node), this.table.footer));
  },
  // One line per file, though several peers fetch it.
  async copyNames(records) {
    const names = [...new Set(records.map((r) => r._filename).filter(Boolean))];
    if (!names.length) return this.ctx.say(t('list.selectFirst'), 'error');
    const copied = await this.copier.copy(names.join('\n'));
    return this.ctx.say(copied ? t('ul.namesCopied', { n: names.length }) : t('list.copyByHand'),
      copied ? 'ok' : 'error');
  },
  commands() {
    return [command('amule_show_ul')];
  },
  render([result]) {
    renderList(this, result, t('ul.empty'), '_client_hash');
  },
};

export default view;
