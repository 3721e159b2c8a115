// Search: type, keywords and filters; the results, each downloadable once.

import { el, setText } from '../dom.js';
import { command, splitWords, InputError } from '../gateway.js';
import { humanSize, parseBytes, count, bytes } from '../format.js';
import { outcome, splitListing, field as recordField } from '../outcome.js';
import { createTable } from '../table.js';
import { badge, setBadge, whileBusy, setHidden, setAttr } from '../widgets.js';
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
  if (!Number.isFinite(n) || n <= 0) throw new InputError(what + ' must be a number above 0, or empty for no limit.');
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
    this.note = el('div');
    section.append(this.formCard(), el('div', { class: 'card' },
      el('h2', { text: 'Results' }), this.answer, this.table.toolbar, this.note,
      el('div', { class: 'table-wrap' }, this.table.node)));
  },
  columns() {
    const text = (id, label, testid, value, sort, className = 'num') => ({ id, label, className, sort,
      create: (td) => td.append(el('span', { testid })), update: (td, r) => setText(td.firstChild, value(r)) });
    return [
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
    if (!words.length) throw new InputError('Type one or more keywords.');
    const avail = this.avail.value.trim() || '0';
    if (!/^\d{1,6}$/.test(avail)) throw new InputError('Sources must be a whole number from 0 to 999,999.');
    const ext = this.ext.value.trim().replace(/^\./, '');
    if (ext && !/^[A-Za-z0-9]{1,10}$/.test(ext)) throw new InputError('An extension is 1 to 10 letters or digits, like mp3.');
    const min = bytesOf(this.minsize, 'The smallest size');
    const max = bytesOf(this.maxsize, 'The largest size');
    if (min !== null && max !== null && min > max) throw new InputError('The smallest size is above the largest.');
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
    renderList(this, result, this.searched ? 'No files match “' + this.searched + '”.'
      : 'No search yet. Type words from the file name above.', '_serialNo');
  },
  async download(r, button) {
    return this.ctx.act({ button, busyLabel: 'Adding…',
      commands: () => [command('amule_download', r._serialNo)],
      okText: 'Downloading ' + r._filename + '.', failText: r._filename + ' not downloaded' });
  },
};

export default view;
