// Search: type, keywords and filters; the results, each downloadable.

import { el, setText, keyValueList } from '../dom.js';
import { command, splitWords, InputError } from '../gateway.js';
import { humanSize } from '../format.js';
import { errorNote, field, renderList } from './common.js';

const TYPES = [['global', 'Global (all servers)'], ['local', 'Local (current server)'],
  ['kad', 'Kad network']];
const FILE_TYPES = ['', 'Audio', 'Video', 'Image', 'Doc', 'Pro', 'Arc', 'Iso'];
// What the result colours say about a file.
const MARKS = { black: ['New', 'soft'], blue: ['In your downloads', 'info'],
  green: ['Already shared', 'good'], red: ['Cancelled before', 'bad'] };
const UNITS = [['1', 'bytes'], ['1024', 'KiB'], ['1048576', 'MiB'], ['1073741824', 'GiB']];

function sizeInput(testid) {
  const number = el('input', { type: 'number', min: 0, step: 'any', inputmode: 'decimal',
    class: 'grow', testid });
  const unit = el('select', { class: 'select', testid: testid + '-unit', 'aria-label': 'Unit' },
    UNITS.map(([v, t]) => el('option', { value: v, text: t, selected: t === 'MiB' })));
  return { number, unit, node: el('div', { class: 'row' }, number, unit) };
}

function bytesOf(size) {
  if (size.number.value.trim() === '') return null;
  const n = Number(size.number.value) * Number(size.unit.value);
  if (!Number.isFinite(n) || n < 0) throw new InputError('A size must be a positive number.');
  return String(Math.round(n));
}

const view = {
  id: 'search',
  title: 'Search',
  mount(section, ctx) {
    this.ctx = ctx;
    this.type = el('select', { class: 'select', testid: 'search-type' },
      TYPES.map(([v, t]) => el('option', { value: v, text: t })));
    this.keywords = el('input', { type: 'search', testid: 'search-keywords', required: true,
      placeholder: 'Words in the file name', enterkeyhint: 'search' });
    this.avail = el('input', { type: 'number', min: 0, step: 1, inputmode: 'numeric',
      testid: 'search-avail' });
    this.minsize = sizeInput('search-minsize');
    this.maxsize = sizeInput('search-maxsize');
    this.ext = el('input', { testid: 'search-ext', placeholder: 'e.g. mp3' });
    this.filetype = el('select', { class: 'select', testid: 'search-filetype' },
      FILE_TYPES.map((t) => el('option', { value: t, text: t || 'Any' })));
    this.answer = el('div', { class: 'current', testid: 'search-answer', hidden: true });
    this.items = el('div', { class: 'list', testid: 'search-results' });
    this.note = el('div');
    section.append(this.formCard(), el('div', { class: 'card' },
      el('h2', { text: 'Results' }), this.answer, this.note, this.items));
  },
  formCard() {
    const form = el('form', { class: 'card', testid: 'search-form', onsubmit: (e) => {
      e.preventDefault();
      this.search();
    } }, el('h2', { text: 'Search' }),
    el('div', { class: 'grid search-main' }, field('Keywords', this.keywords),
      field('Where', this.type)),
    el('details', { class: 'filters' }, el('summary', { text: 'Filters' }),
      el('div', { class: 'grid three' },
        field('File type', this.filetype), field('Extension', this.ext),
        field('At least this many sources', this.avail),
        field('Smallest size', this.minsize.node), field('Largest size', this.maxsize.node))),
    el('div', { class: 'row end' },
      el('button', { type: 'submit', class: 'btn primary', testid: 'search-submit' }, 'Search')));
    return form;
  },
  // Every search sends every filter, so that none is left over from an
  // earlier search: 0 and an empty value mean "no filter".
  searchCommands() {
    const words = splitWords(this.keywords.value);
    if (!words.length) throw new InputError('Type one or more keywords.');
    const avail = this.avail.value.trim() || '0';
    if (!/^\d+$/.test(avail)) throw new InputError('Sources must be a whole number.');
    const ext = this.ext.value.trim().replace(/^\./, '');
    const filetype = this.filetype.value;
    return [
      command('amule_search_reset'),
      command('amule_search_avail', avail),
      command('amule_search_minsize', bytesOf(this.minsize) ?? '0'),
      command('amule_search_maxsize', bytesOf(this.maxsize) ?? '0'),
      ext ? command('amule_search_ext', ext) : command('amule_search_ext'),
      filetype ? command('amule_search_filetype', filetype) : command('amule_search_filetype'),
      command('amule_search', this.type.value, ...words),
    ];
  },
  async search() {
    const cmds = this.ctx.build(() => this.searchCommands());
    if (!cmds) return;
    const results = await this.ctx.run(cmds);
    if (!results) return;
    const failed = results.find((r) => r.errno !== 0);
    const last = results[results.length - 1];
    this.answer.replaceChildren();
    this.answer.hidden = false;
    if (failed) this.answer.append(errorNote('Search not started: ' + failed.errmsg));
    else last.records.forEach((r) => this.answer.append(keyValueList(r, 'search-answer-kv')));
    this.ctx.refresh();
  },
  commands() {
    return [command('amule_search_result')];
  },
  render([result]) {
    renderList(this, result, 'No results yet.', (r) => (r._serialNo || '') + '/' + (r._hash || ''));
  },
  createRow() {
    const row = el('article', { class: 'item', testid: 'result-row' });
    row.parts = {
      name: el('div', { class: 'item-title', testid: 'result-name' }),
      meta: el('div', { class: 'meta', testid: 'result-meta' }),
      mark: el('span', { class: 'chip soft', testid: 'result-color' }),
    };
    row.append(el('div', { class: 'item-head' }, row.parts.name),
      el('div', { class: 'row wrap spread' }, el('div', { class: 'row wrap' }, row.parts.meta,
        row.parts.mark), el('button', { type: 'button', class: 'btn small primary',
        testid: 'result-download', onclick: () => this.download(row.record) }, 'Download')));
    return row;
  },
  updateRow(row, r) {
    row.record = r;
    row.dataset.hash = r._hash || '';
    setText(row.parts.name, r._filename);
    setText(row.parts.meta, ['#' + (r._serialNo || '?'), humanSize(r._filesize),
      (r._source || '0') + ' sources'].join(' · '));
    const mark = MARKS[(r._color || '').trim().toLowerCase()];
    setText(row.parts.mark, mark ? mark[0] : (r._color || ''));
    row.parts.mark.className = 'chip ' + (mark ? mark[1] : 'soft');
    row.parts.mark.hidden = !r._color;
  },
  download(r) {
    return this.ctx.act(() => [command('amule_download', r._serialNo)],
      ['Download ' + (r._filename || r._serialNo)]);
  },
};

export default view;
