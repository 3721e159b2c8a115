// Search: type, keywords and filters; the results, each downloadable once.

import { el, setText } from '../dom.js';
import { command, splitWords, InputError } from '../gateway.js';
import { humanSize, parseBytes, count, bytes } from '../format.js';
import { outcome, splitListing, field as recordField } from '../outcome.js';
import { createTable, createSelection } from '../table.js';
import { badge, setBadge, whileBusy, setHidden, setAttr } from '../widgets.js';
import { createProgress, runBatches } from '../bulk.js';
import { ed2kLink } from '../links.js';
import { errorNote, field, renderList } from './common.js';

const TYPES = [['global', 'Global (all servers)'], ['local', 'Local (current server)'],
  ['kad', 'Kad network']];
const SEARCHED = { global: 'all servers', local: 'the current server', kad: 'the Kad network' };
const FILE_TYPES = [['', 'Any'], ['Audio', 'Audio'], ['Video', 'Video'], ['Image', 'Image'],
  ['Doc', 'Document'], ['Pro', 'Program'], ['Arc', 'Archive'], ['Iso', 'CD image']];
// What the result colours say about a file, and whether it can be downloaded.
const MARKS = { black: ['New', 'info', true], '': ['New', 'info', true],
  blue: ['In your downloads', 'downloading', false], green: ['Already shared', 'complete', false],
  red: ['Cancelled before', 'stopped', true] };
const UNITS = [['1024', 'KiB'], ['1048576', 'MiB'], ['1073741824', 'GiB']];
const TEXTS = {
  noLink: (name) => name + ' not downloaded: the result lacks its size or hash. Search again.',
  selectFirst: 'Select one or more results first.',
  alone: 'its name cannot travel in a link; download it on its own.',
  moved: (name) => 'The results changed before ' + name + ' was fetched (another search ran), so the file'
    + ' downloaded may be another one: see Downloads. The new results are shown.',
  changed: (words) => 'The results changed: another search ran after yours for “' + words + '” (in another'
    + ' session or browser), and these are its results. Search again to see yours.',
  downloadSelected: 'Download selected',
  adding: 'Adding',
  summary: (done, failed, unsent) => [done && count(done) + ' added to your downloads',
    failed && count(failed) + ' not added', unsent && count(unsent) + ' not sent'].filter(Boolean).join(', ') + '.',
};

// Whether a file name can travel in an ed2k link: the daemon refuses a
// link whose name holds a slash or a control character.
function linkable(name) {
  return !/[\/\u0000-\u001f\u007f]/.test(String(name ?? ''));
}

function markOf(r) {
  return MARKS[String(r._color || '').trim().toLowerCase()] || [r._color, 'neutral', true];
}

function sizeInput(testid, label) {
  const number = el('input', { type: 'number', min: 0, step: 'any', inputmode: 'decimal',
    class: 'size-number', testid, 'aria-label': label, placeholder: 'No limit' });
  const unit = el('select', { class: 'select size-unit', testid: testid + '-unit',
    'aria-label': label + ', unit' },
  UNITS.map(([v, t]) => el('option', { value: v, text: t, selected: t === 'MiB' })));
  return { number, unit, node: el('div', { class: 'row size-input' }, number, unit) };
}

function bytesOf(size, what) {
  if (size.number.value.trim() === '') return null;
  const n = Number(size.number.value) * Number(size.unit.value);
  if (!Number.isFinite(n) || n <= 0) throw new InputError(what + ' must be a number above 0, or empty for no limit.', size.number);
  return Math.round(n);
}

const view = {
  id: 'search',
  title: 'Search',
  searched: null,
  mount(section, ctx) {
    this.ctx = ctx;
    this.type = el('select', { class: 'select', testid: 'search-type' },
      TYPES.map(([v, t]) => el('option', { value: v, text: t })));
    this.keywords = el('input', { type: 'search', testid: 'search-keywords', required: true,
      placeholder: 'Words in the file name', enterkeyhint: 'search' });
    this.avail = el('input', { type: 'number', min: 0, step: 1, inputmode: 'numeric',
      testid: 'search-avail', placeholder: 'Any' });
    this.minsize = sizeInput('search-minsize', 'Smallest size');
    this.maxsize = sizeInput('search-maxsize', 'Largest size');
    this.ext = el('input', { testid: 'search-ext', placeholder: 'Any, e.g. mp3' });
    this.filetype = el('select', { class: 'select', testid: 'search-filetype' },
      FILE_TYPES.map(([v, t]) => el('option', { value: v, text: t })));
    this.answer = el('div', { class: 'current', testid: 'search-answer', hidden: true });
    this.table = createTable({ id: 'results', noun: ['result', 'results'], rowTestid: 'result-row',
      keyOf: (r) => r._hash || r._serialNo, filterText: (r) => r._filename || '',
      defaultSort: { col: 'sources', dir: 'desc' }, columns: this.columns() });
    this.selection = createSelection(this.table, (r) => r._hash || r._serialNo, (n) => {
      setText(this.selectedCount, n ? count(n) + ' selected' : 'None selected');
      this.selectAll.checked = n > 0 && n === this.table.items.length;
    });
    this.note = el('div');
    this.changed = el('p', { class: 'note', role: 'status', testid: 'results-changed', hidden: true });
    this.selectAll = el('input', { type: 'checkbox', testid: 'result-select-all', class: 'row-check',
      onchange: () => this.selection.all(this.selectAll.checked) });
    this.selectedCount = el('span', { class: 'muted small', testid: 'result-selected-count' });
    this.progress = createProgress('result-progress-line');
    this.bulk = el('div', { class: 'row wrap bulk', role: 'group', 'aria-label': 'Selected results',
      testid: 'result-bulk', hidden: true }, el('label', { class: 'check' }, this.selectAll, 'Select all'),
    this.selectedCount, el('button', { type: 'button', class: 'btn small primary', testid: 'result-download-selected',
      onclick: (e) => this.downloadMany(this.selection.records(), e.currentTarget) }, TEXTS.downloadSelected),
    this.progress.node);
    section.append(this.formCard(), el('div', { class: 'card' },
      el('h2', { text: 'Results' }), this.answer, this.changed, this.table.toolbar, this.bulk, this.note,
      el('div', { class: 'table-wrap' }, this.table.node), this.table.footer));
  },
  columns() {
    const text = (id, label, testid, value, sort, className = 'num') => ({ id, label, className, sort,
      create: (td) => td.append(el('span', { testid })), update: (td, r) => setText(td.firstChild, value(r)) });
    return [
      { id: 'select', label: 'Select', hideLabel: true, className: 'col-check',
        create: (td, tr) => td.append(this.selection.box(tr, 'result-select')),
        update: (td, r, tr) => {
          tr.check.checked = this.selection.keys.has(r._hash || r._serialNo);
          tr.check.disabled = !markOf(r)[2];
          setAttr(tr.check, 'aria-label', 'Select ' + r._filename);
        } },
      text('serial', '#', 'result-serial', (r) => r._serialNo, (r) => Number(r._serialNo)),
      text('name', 'Name', 'result-name', (r) => r._filename, (r) => r._filename, 'col-name'),
      text('size', 'Size', 'result-size', (r) => humanSize(r._filesize), (r) => parseBytes(r._filesize)),
      text('sources', 'Sources', 'result-sources', (r) => count(r._source || '0'),
        (r) => parseBytes(r._source)),
      { id: 'state', label: 'State', className: 'col-state', sort: (r) => markOf(r)[0],
        create: (td) => td.append(badge('result-color')),
        update: (td, r) => setBadge(td.firstChild, markOf(r)[1], markOf(r)[0]) },
      { id: 'actions', label: 'Actions', hideLabel: true, className: 'col-actions',
        create: (td, tr) => {
          tr.download = el('button', { type: 'button', class: 'btn small primary',
            testid: 'result-download', onclick: (e) => this.download(tr.record, e.currentTarget) },
          'Download');
          td.append(tr.download);
        },
        update: (td, r, tr) => {
          setHidden(tr.download, !markOf(r)[2]);
          setAttr(tr.download, 'aria-label', 'Download ' + r._filename);
        } },
    ];
  },
  formCard() {
    return el('form', { class: 'card', testid: 'search-form', onsubmit: (e) => {
      e.preventDefault();
      this.search(e.submitter);
    } }, el('h2', { text: 'Search' }),
    el('div', { class: 'grid search-main' }, field('Keywords', this.keywords),
      field('Where', this.type)),
    el('details', { class: 'filters' }, el('summary', { text: 'Filters' }),
      el('div', { class: 'grid filters-grid' },
        field('File type', this.filetype), field('Extension', this.ext),
        field('At least this many sources', this.avail),
        field('Smallest size', this.minsize.node), field('Largest size', this.maxsize.node))),
    el('div', { class: 'row end' },
      el('button', { type: 'submit', class: 'btn primary', testid: 'search-submit' }, 'Search')));
  },
  // Every search sends every filter, so that none is left over from an
  // earlier search (0 and an empty value mean "no filter"), and reads the
  // results in the same request.
  searchCommands() {
    const words = splitWords(this.keywords.value);
    if (!words.length) throw new InputError('Type one or more keywords.', this.keywords);
    const avail = this.avail.value.trim() || '0';
    if (!/^\d{1,6}$/.test(avail)) throw new InputError('Sources must be a whole number from 0 to 999,999.', this.avail);
    const ext = this.ext.value.trim().replace(/^\./, '');
    if (ext && !/^[A-Za-z0-9]{1,10}$/.test(ext)) throw new InputError('An extension is 1 to 10 letters or digits, like mp3.', this.ext);
    const min = bytesOf(this.minsize, 'The smallest size');
    const max = bytesOf(this.maxsize, 'The largest size');
    if (min !== null && max !== null && min > max) throw new InputError('The smallest size is above the largest.', this.minsize.number);
    const filetype = this.filetype.value;
    this.filtersText = [filetype && 'type ' + filetype, ext && 'extension ' + ext,
      avail !== '0' && 'at least ' + count(avail) + ' sources', min !== null && 'at least ' + bytes(min),
      max !== null && 'at most ' + bytes(max)].filter(Boolean).join(', ');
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
        this.answer.append(errorNote('Search not started: ' + failed.text));
        this.ctx.say('Search not started: ' + failed.text, 'error');
        return;
      }
      this.searched = words;
      this.own = new Set(splitListing(listing, '_serialNo').items.map((r) => r._hash));
      const record = searchResult.records[0] || {};
      const ignored = recordField(record, /ignored/i);
      this.answer.append(el('p', { testid: 'search-answer-kv', text: 'Searched '
        + SEARCHED[this.type.value] + ' for “' + words + '”' + (this.filtersText ? ' with ' + this.filtersText : ', no filters') + '.' }));
      if (ignored) this.answer.append(errorNote('The daemon ignored a filter: ' + ignored));
      const found = splitListing(listing, '_serialNo').items.length;
      this.render([listing]);
      this.ctx.say(found ? 'Found ' + count(found) + (found === 1 ? ' file.' : ' files.')
        : 'No files match “' + words + '”.', found ? 'ok' : 'info');
    }, 'Searching…');
  },
  commands() {
    return [command('amule_search_result')];
  },
  render([result]) {
    const items = renderList(this, result, this.searched ? 'No files match “' + this.searched + '”.'
      : 'No search yet. Type words from the file name above.', '_serialNo');
    this.selection.keep(items);
    setHidden(this.bulk, !items.length);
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
      return this.ctx.act({ button, busyLabel: 'Adding…',
        commands: () => [command('amule_add_ed2k', link)],
        okText: 'Downloading ' + r._filename + '.', failText: r._filename + ' not downloaded' });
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
      } else if (!o.ok) this.ctx.say(r._filename + ' not downloaded: ' + o.text, 'error');
      else this.ctx.say('Downloading ' + r._filename + '.', 'ok');
      await this.ctx.refresh();
      return results;
    }, 'Adding…');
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
      const failures = todo.filter((r, i) => !links[i]).map((r) => r._filename + ': ' + TEXTS.alone);
      let unsent = 0;
      results.forEach((res, i) => {
        if (!res) unsent += 1;
        else if (!outcome(res).ok) failures.push(sent[i]._filename + ': ' + outcome(res).text);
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
