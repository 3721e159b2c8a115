// Search: type, keywords and filters; the results, each downloadable once.

import { el, setText, setHidden, setAttr } from '../dom.js';
import { command, splitWords, InputError } from '../gateway.js';
import { humanSize, parseBytes, count, bytes } from '../format.js';
import { outcome, splitListing, field as recordField } from '../outcome.js';
import { createTable } from '../table.js';
import { badge, setBadge, whileBusy, errorNote, field, renderList, textColumn } from '../widgets.js';
import { createProgress, runBatches } from '../bulk.js';
import { ed2kLink } from '../links.js';
import { t, key } from '../i18n.js';

const TYPES = [['global', key('search.global')], ['local', key('search.local')],
  ['kad', key('search.kad')]];
const SEARCHED = { global: key('search.searchedGlobal'), local: key('search.searchedLocal'),
  kad: key('search.searchedKad') };
const FILE_TYPES = [['', key('search.anyType')], ['Audio', key('search.audio')], ['Video', key('search.video')],
  ['Image', key('search.image')], ['Doc', key('search.document')], ['Pro', key('search.program')],
  ['Arc', key('search.archive')], ['Iso', key('search.cdImage')]];
// What the result colours say about a file, and whether it can be downloaded.
const MARKS = { black: [key('search.markNew'), 'info', true], '': [key('search.markNew'), 'info', true],
  blue: [key('search.markDownloading'), 'downloading', false],
  green: [key('search.markShared'), 'complete', false], red: [key('search.markCancelled'), 'stopped', true] };
const UNITS = [['1024', key('unit.KiBName')], ['1048576', key('unit.MiBName')],
  ['1073741824', key('unit.GiBName')]];
const TEXTS = {
  noLink: (name) => t('search.noLink', { name }),
  selectFirst: t('search.selectFirst'),
  alone: t('search.alone'),
  moved: (name) => t('search.moved', { name }),
  changed: (words) => t('search.changed', { words }),
  downloadSelected: t('search.downloadSelected'),
  adding: key('bulk.adding'),
  summary: (done, failed, unsent) => t('list.sentence', { text: [done && t('search.addedCount', { n: done }),
    failed && t('search.notAddedCount', { n: failed }), unsent && t('bulk.notSent', { n: unsent })]
    .filter(Boolean).join(t('list.comma')) }),
};

// Whether a file name can travel in an ed2k link: the daemon refuses a
// link whose name holds a slash or a control character.
function linkable(name) {
  return !/[\/\u0000-\u001f\u007f]/.test(String(name ?? ''));
}

// [its text, badge kind, can be downloaded]; a colour the page does not know is shown as the daemon wrote it.
function markOf(r) {
  const mark = MARKS[String(r._color || '').trim().toLowerCase()];
  return mark ? [t(mark[0]), mark[1], mark[2]] : [r._color, 'neutral', true];
}

function sizeInput(testid, label) {
  const number = el('input', { type: 'number', min: 0, step: 'any', inputmode: 'decimal',
    class: 'size-number', testid, 'aria-label': label, placeholder: t('search.noLimit') });
  const unit = el('select', { class: 'select size-unit', testid: testid + '-unit',
    'aria-label': t('search.unitOf', { what: label }) },
  UNITS.map(([v, name]) => el('option', { value: v, text: t(name), selected: v === '1048576' })));
  return { number, unit, node: el('div', { class: 'row size-input' }, number, unit) };
}

function bytesOf(size, what) {
  if (size.number.value.trim() === '') return null;
  const n = Number(size.number.value) * Number(size.unit.value);
  if (!Number.isFinite(n) || n <= 0) throw new InputError(t(what), size.number);
  return Math.round(n);
}

const view = {
  id: 'search',
  title: key('tab.search'),
  searched: null,
  mount(section, ctx) {
    this.ctx = ctx;
    this.type = el('select', { class: 'select', testid: 'search-type' },
      TYPES.map(([v, name]) => el('option', { value: v, text: t(name) })));
    this.keywords = el('input', { type: 'search', testid: 'search-keywords', required: true,
      placeholder: t('search.keywordsHint'), enterkeyhint: 'search' });
    this.avail = el('input', { type: 'number', min: 0, step: 1, inputmode: 'numeric',
      testid: 'search-avail', placeholder: t('search.any') });
    this.minsize = sizeInput('search-minsize', t('search.smallest'));
    this.maxsize = sizeInput('search-maxsize', t('search.largest'));
    this.ext = el('input', { testid: 'search-ext', placeholder: t('search.extHint') });
    this.filetype = el('select', { class: 'select', testid: 'search-filetype' },
      FILE_TYPES.map(([v, name]) => el('option', { value: v, text: t(name) })));
    this.answer = el('div', { class: 'current', testid: 'search-answer', hidden: true });
    this.table = createTable({ id: 'results', noun: key('search.count'), label: key('search.listName'),
      rowTestid: 'result-row',
      keyOf: (r) => r._hash || r._serialNo, filterText: (r) => r._filename || '',
      defaultSort: { col: 'sources', dir: 'desc' }, columns: this.columns(),
      select: { prefix: 'result', name: (r) => r._filename, selectable: (r) => markOf(r)[2],
        texts: { group: key('search.selectedGroup'), all: key('dl.selectAll'), selected: key('search.selected'),
          none: key('search.noneSelected') } } });
    this.selection = this.table.selection;
    this.note = el('div');
    this.changed = el('p', { class: 'note', role: 'status', testid: 'results-changed', hidden: true });
    this.progress = createProgress('result-progress-line');
    this.bulk = this.selection.bar(el('button', { type: 'button', class: 'btn small primary',
      testid: 'result-download-selected',
      onclick: (e) => this.downloadMany(this.selection.records(), e.currentTarget) }, TEXTS.downloadSelected),
    this.progress.node);
    section.append(this.formCard(), el('div', { class: 'card' },
      el('h2', { text: t('search.results') }), this.answer, this.changed, this.table.toolbar, this.bulk, this.note,
      el('div', { class: 'table-wrap' }, this.table.node), this.table.footer));
  },
  columns() {
    return [
      textColumn('serial', key('column.serial'), 'result-serial', (r) => r._serialNo, (r) => Number(r._serialNo)),
      textColumn('name', key('column.name'), 'result-name', (r) => r._filename, (r) => r._filename, 'col-name'),
      textColumn('size', key('column.size'), 'result-size', (r) => humanSize(r._filesize), (r) => parseBytes(r._filesize)),
      textColumn('sources', key('column.sources'), 'result-sources', (r) => count(r._source || '0'),
        (r) => parseBytes(r._source)),
      { id: 'state', label: key('column.state'), className: 'col-state', sort: (r) => markOf(r)[0],
        create: (td) => td.append(badge('result-color')),
        update: (td, r) => setBadge(td.firstChild, markOf(r)[1], markOf(r)[0]) },
      { id: 'actions', label: key('column.actions'), hideLabel: true, className: 'col-actions',
        create: (td, tr) => {
          tr.download = el('button', { type: 'button', class: 'btn small primary',
            testid: 'result-download', onclick: (e) => this.download(tr.record, e.currentTarget) },
          t('search.download'));
          td.append(tr.download);
        },
        update: (td, r, tr) => {
          setHidden(tr.download, !markOf(r)[2]);
          setAttr(tr.download, 'aria-label', t('search.downloadName', { name: r._filename }));
        } },
    ];
  },
  formCard() {
    return el('form', { class: 'card', testid: 'search-form', onsubmit: (e) => {
      e.preventDefault();
      this.search(e.submitter);
    } }, el('h2', { text: t('search.title') }),
    el('div', { class: 'grid search-main' }, field(t('search.keywords'), this.keywords),
      field(t('search.where'), this.type)),
    el('details', { class: 'filters' }, el('summary', { text: t('search.filters') }),
      el('div', { class: 'grid filters-grid' },
        field(t('search.fileType'), this.filetype), field(t('search.extension'), this.ext),
        field(t('search.minSources'), this.avail),
        field(t('search.smallest'), this.minsize.node), field(t('search.largest'), this.maxsize.node))),
    el('div', { class: 'row end' },
      el('button', { type: 'submit', class: 'btn primary', testid: 'search-submit' }, t('search.submit'))));
  },
  // Every search sends every filter, so that none is left over from an
  // earlier search (0 and an empty value mean "no filter"), and reads the
  // results in the same request.
  searchCommands() {
    const words = splitWords(this.keywords.value);
    if (!words.length) throw new InputError(t('search.needWords'), this.keywords);
    const avail = this.avail.value.trim() || '0';
    if (!/^\d{1,6}$/.test(avail)) throw new InputError(t('search.badSources'), this.avail);
    const ext = this.ext.value.trim().replace(/^\./, '');
    if (ext && !/^[A-Za-z0-9]{1,10}$/.test(ext)) throw new InputError(t('search.badExt'), this.ext);
    const min = bytesOf(this.minsize, key('search.badSmallest'));
    const max = bytesOf(this.maxsize, key('search.badLargest'));
    if (min !== null && max !== null && min > max) throw new InputError(t('search.minAboveMax'), this.minsize.number);
    const filetype = this.filetype.value;
    const typeName = FILE_TYPES.find(([v]) => v === filetype);
    this.filtersText = [filetype && t('search.withType', { type: t(typeName[1]) }),
      ext && t('search.withExt', { ext }), avail !== '0' && t('search.withSources', { n: Number(avail) }),
      min !== null && t('search.withMin', { size: bytes(min) }),
      max !== null && t('search.withMax', { size: bytes(max) })].filter(Boolean).join(t('list.comma'));
    return [
      command('amule_search_reset'),
      command('amule_search_avail', avail),
      command('amule_search_minsize', String(min ?? 0)),
      command('amule_search_maxsize', String(max ?? 0)),
      ext ? command('amule_search_ext', ext) : command('amule_search_ext'),
      filetype ? command('amule_search_filetype', filetype) : command('amule_search_filetype'),
      command('amule_search', this.type.value, ...words),
      command('amule_search_result'),
    ];
  },
  async search(button) {
    const cmds = this.ctx.build(() => this.searchCommands());
    if (!cmds) return;
    await whileBusy(button, async () => {
      const results = await this.ctx.run(cmds);
      if (!results) return;
      const listing = results.pop();
      const searchResult = results[results.length - 1];
      const failed = results.map(outcome).find((o) => !o.ok);
      this.answer.replaceChildren();
      this.answer.hidden = false;
      const words = splitWords(this.keywords.value).join(' ');
      if (failed) {
        this.searched = null;
        this.answer.append(errorNote(t('search.notStarted', { why: failed.text })));
        this.ctx.say(t('search.notStarted', { why: failed.text }), 'error');
        return;
      }
      this.searched = words;
      this.own = new Set(splitListing(listing, '_serialNo').items.map((r) => r._hash));
      const record = searchResult.records[0] || {};
      const ignored = recordField(record, /ignored/i);
      const where = t(SEARCHED[this.type.value]);
      this.answer.append(el('p', { testid: 'search-answer-kv', text: this.filtersText
        ? t('search.searchedWith', { where, words, filters: this.filtersText })
        : t('search.searchedPlain', { where, words }) }));
      if (ignored) this.answer.append(errorNote(t('search.ignored', { why: ignored })));
      const found = splitListing(listing, '_serialNo').items.length;
      this.render([listing]);
      this.ctx.say(found ? t('search.found', { n: found }) : t('search.noMatch', { words }),
        found ? 'ok' : 'info');
    }, t('search.busy'));
  },
  commands() {
    return [command('amule_search_result')];
  },
  render([result]) {
    const items = renderList(this, result, this.searched ? t('search.noMatch', { words: this.searched })
      : t('search.none'), '_serialNo');
    // The daemon keeps one result list for everyone: a list that shares no
    // file with what this page's search found came from a later search.
    const replaced = !!this.own?.size && items.length > 0 && !items.some((r) => this.own.has(r._hash));
    setText(this.changed, replaced ? TEXTS.changed(this.searched) : '');
    setHidden(this.changed, !replaced);
  },
  // A result is downloaded by its own link (name, size and hash), not by
  // its number: the numbers belong to whichever search ran last, perhaps in
  // another session, and would fetch another file. A name no link can carry
  // (a slash, a control character) goes by number, and the results read
  // right after it tell whether that number was still this file.
  async download(r, button) {
    const link = linkable(r._filename) && ed2kLink(r._filename, r._filesize, r._hash);
    if (link || !r._serialNo) {
      if (!link) return this.ctx.say(TEXTS.noLink(r._filename), 'error');
      return this.ctx.act({ button, busyLabel: t('action.adding'),
        commands: () => [command('amule_add_ed2k', link)],
        okText: t('search.downloading', { name: r._filename }),
        failText: t('search.notDownloaded', { name: r._filename }) });
    }
    const cmds = this.ctx.build(() => [command('amule_download', r._serialNo), command('amule_search_result')]);
    if (!cmds) return null;
    return whileBusy(button, async () => {
      const results = await this.ctx.run(cmds);
      if (!results) return null;
      const o = outcome(results[0]);
      const now = splitListing(results[1], '_serialNo').items.find((x) => x._serialNo === r._serialNo);
      if (!now || now._hash !== r._hash) {
        this.ctx.say(TEXTS.moved(r._filename), 'error');
        this.render([results[1]]);
      } else if (!o.ok) this.ctx.say(t('app.failed', { what: t('search.notDownloaded', { name: r._filename }), why: o.text }), 'error');
      else this.ctx.say(t('search.downloading', { name: r._filename }), 'ok');
      await this.ctx.refresh();
      return results;
    }, t('action.adding'));
  },
  async downloadMany(records, button) {
    const todo = records.filter((r) => markOf(r)[2]);
    if (!todo.length) return this.ctx.say(TEXTS.selectFirst, 'error');
    const links = todo.map((r) => (linkable(r._filename) ? ed2kLink(r._filename, r._filesize, r._hash) : ''));
    const cmds = this.ctx.build(() => links.filter(Boolean).map((l) => command('amule_add_ed2k', l)));
    if (!cmds) return null;
    const sent = todo.filter((r, i) => links[i]);
    return whileBusy(button, async () => {
      const { results } = await runBatches(this.ctx.run, cmds, this.progress, { verb: TEXTS.adding });
      const failures = todo.filter((r, i) => !links[i]).map((r) => t('dl.failure', { name: r._filename, why: TEXTS.alone }));
      let unsent = 0;
      results.forEach((res, i) => {
        if (!res) unsent += 1;
        else if (!outcome(res).ok) failures.push(t('dl.failure', { name: sent[i]._filename, why: outcome(res).text }));
      });
      const done = todo.length - failures.length - unsent;
      const text = TEXTS.summary(done, failures.length, unsent);
      this.ctx.say(text.charAt(0).toUpperCase() + text.slice(1), failures.length || unsent ? 'error' : 'ok',
        failures);
      this.selection.all(false);
      await this.ctx.refresh();
      return results;
    });
  },
};

export default view;
