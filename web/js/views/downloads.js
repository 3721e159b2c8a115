// Downloads: the all / unfinished / finished lists with progress, speed and
// state; pause, resume, cancel and priority for one file or several at once
// (one summary for several); adding ed2k links; clearing finished downloads.

import { el, setText, setHidden, setAttr } from '../dom.js';
import { command } from '../gateway.js';
import { progressPercent, percentText, humanSize, parseBytes, parseSpeed, speed, count,
  duration, timeLeft, ordinal, fewNames } from '../format.js';
import { outcome, splitListing, plainWords } from '../outcome.js';
import { createTable } from '../table.js';
import { badge, setBadge, downloadKind, progressBar, setProgress, whileBusy, prioritySelect, priorityKey, renderList,
  copyText, daemonWord } from '../widgets.js';
import { createProgress, runBatches, BATCH } from '../bulk.js';
import { splitLinks, linkHash, ed2kLink } from '../links.js';
import { t, key } from '../i18n.js';

const LISTS = [
  ['all', key('dl.all'), 'amule_show_dl', key('dl.emptyAll')],
  ['unfinished', key('dl.unfinished'), 'amule_show_dl_incomplete', key('dl.emptyUnfinished')],
  ['finished', key('dl.finished'), 'amule_show_dl_complete', key('dl.emptyFinished')],
];
const PRIORITIES = [['auto', key('priority.auto')], ['high', key('priority.high')],
  ['normal', key('priority.normal')], ['low', key('priority.low')]];
// A priority inside a sentence ("set to high").
const PRIO_WORDS = { auto: key('prioWord.auto'), high: key('prioWord.high'), normal: key('prioWord.normal'),
  low: key('prioWord.low') };
const PRIORITY_ORDER = { low: 1, normal: 2, auto: 3, high: 4 };
const STATE_ORDER = { downloading: 1, waiting: 2, paused: 3, stopped: 4, error: 5, complete: 6, neutral: 7 };

// What each action may act on, and the words of its summary: done and
// failed count downloads, one names the single download it acted on.
const ACTIONS = {
  pause: { name: 'amule_download_pause', done: key('dl.paused'), failed: key('dl.notPaused'),
    one: key('dl.pausedOne'), verb: key('bulk.pausing'),
    skip: { complete: key('dl.skipFinished'), paused: key('dl.skipPaused'), stopped: key('dl.skipStopped') } },
  resume: { name: 'amule_download_resume', done: key('dl.resumed'), failed: key('dl.notResumed'),
    one: key('dl.resumedOne'), verb: key('bulk.resuming'),
    skip: { complete: key('dl.skipFinished'), downloading: key('dl.skipRunning'), waiting: key('dl.skipRunning') } },
  cancel: { name: 'amule_download_cancel', done: key('dl.cancelled'), failed: key('dl.notCancelled'),
    one: key('dl.cancelledOne'), verb: key('bulk.cancelling'), skip: { complete: key('dl.skipFinished') } },
  priority: { name: 'amule_dl_priority', done: key('dl.prioritySet'), failed: key('dl.priorityNotSet'),
    one: key('priority.set'), verb: key('bulk.settingPriority'), skip: { complete: key('dl.skipFinished') } },
};
const SELECT_TEXTS = { group: key('dl.selectedGroup'), all: key('dl.selectAll'), selected: key('dl.selected'),
  none: key('dl.noneSelected') };
const TEXTS = {
  cancelOne: (name) => t('dl.cancelConfirmOne', { name }),
  cancelMany: (n, names) => t('dl.cancelConfirm', { n, names }),
  cancelOneYes: t('dl.cancelYes', { n: 1 }),
  cancelManyYes: (n) => t('dl.cancelYes', { n }),
  notSent: (n) => t('bulk.notSent', { n }),
  // Why a link the daemon took added nothing (keys), and their counts.
  already: key('dl.linkAlready'),
  alreadyShared: key('dl.linkAlreadyShared'),
  twice: key('dl.linkTwice'),
  counted: { 'dl.linkAlready': key('dl.linksAlready'), 'dl.linkAlreadyShared': key('dl.linksAlreadyShared'),
    'dl.linkTwice': key('dl.linksTwice') },
  noneAdded: t('dl.noneAdded'),
  adding: key('bulk.addingLinks'),
  unsent: key('dl.linksUnsentPart'),
  linkHelp: t('dl.linkHelp'),
  link: t('dl.link'),
  copy: t('dl.copy'),
  copied: t('dl.copied'),
  copyFailed: t('dl.copyFailed'),
  facts: [key('column.state'), key('column.size'), key('dl.doneSize'), key('column.speed'), key('column.timeLeft'),
    key('column.sources'), key('column.priority')],
};

function kindOf(r) {
  return downloadKind(r._status);
}

const view = {
  id: 'downloads',
  title: key('tab.downloads'),
  rows: [],
  mount(section, ctx) {
    this.ctx = ctx;
    this.list = LISTS.some((l) => l[0] === localStorage.getItem('downloads-list'))
      ? localStorage.getItem('downloads-list') : 'all';
    this.filterButtons = LISTS.map(([id, label]) => el('button', {
      type: 'button', class: 'seg', testid: 'dl-filter-' + id, onclick: () => this.setList(id),
    }, t(label)));
    this.table = createTable({ id: 'downloads', noun: key('dl.count'), label: key('dl.listName'),
      rowTestid: 'download-row', keyOf: (r) => r._hash, columns: this.columns(),
      filterText: (r) => (r._filename || '') + ' ' + (r._status || '') + ' ' + daemonWord(r._status || ''),
      defaultSort: { col: 'name', dir: 'asc' },
      select: { prefix: 'dl', name: (r) => r._filename, texts: SELECT_TEXTS } });
    this.selection = this.table.selection;
    this.note = el('div');
    this.progress = createProgress('dl-progress-line');
    this.bulkPriority = prioritySelect([['', key('dl.priorityPick')], ...PRIORITIES], 'dl-bulk-priority',
      t('dl.bulkPriority'));
    this.clearButton = el('button', { type: 'button', class: 'btn ghost', testid: 'dl-clear-completed',
      onclick: (e) => this.clearCompleted(e.currentTarget) }, t('dl.clear'));
    this.bulk = this.selection.bar(this.bulkButton(t('dl.pause'), 'pause', 'dl-bulk-pause'),
      this.bulkButton(t('dl.resume'), 'resume', 'dl-bulk-resume'),
      this.bulkButton(t('dl.cancel'), 'cancel', 'dl-bulk-cancel', 'danger'),
      el('span', { class: 'row' }, this.bulkPriority, el('button', {
        type: 'button', class: 'btn small', testid: 'dl-bulk-priority-set',
        onclick: (e) => this.apply('priority', this.selection.records(), e.currentTarget,
          this.bulkPriority.value),
      }, t('dl.setPriority'))), this.progress.node);
    section.append(this.linkCard(), el('div', { class: 'card' },
      el('div', { class: 'row wrap spread' },
        el('div', { class: 'segmented', role: 'group', 'aria-label': t('dl.which') },
          this.filterButtons), this.clearButton),
      this.table.toolbar, this.bulk,
      this.note, el('div', { class: 'table-wrap' }, this.table.node), this.table.footer));
    this.setList(this.list, false);
  },
  columns() {
    return [
      { id: 'name', label: key('column.name'), className: 'col-name', sort: (r) => r._filename,
        create: (td) => td.append(el('span', { class: 'name', testid: 'dl-name' })),
        update: (td, r) => setText(td.firstChild, r._filename) },
      { id: 'size', label: key('column.size'), className: 'num', sort: (r) => parseBytes(r._filesize),
        create: (td) => td.append(el('span', { testid: 'dl-size' })),
        update: (td, r) => setText(td.firstChild, humanSize(r._filesize)) },
      { id: 'progress', label: key('column.progress'), className: 'col-progress', sort: progressPercent,
        create: (td, tr) => {
          tr.bar = progressBar('dl-progress');
          tr.bar.text.dataset.testid = 'dl-percent';
          td.append(tr.bar.node);
        },
        update: (td, r, tr) => {
          const pct = progressPercent(r);
          setProgress(tr.bar, pct, percentText(pct), r._filename);
        } },
      { id: 'speed', label: key('column.speed'), className: 'num', sort: (r) => parseSpeed(r._speed),
        create: (td) => td.append(el('span', { testid: 'dl-speed' })),
        update: (td, r) => {
          const rate = parseSpeed(r._speed);
          setText(td.firstChild, rate ? speed(rate) : (kindOf(r) === 'downloading' ? speed(0) : '—'));
        } },
      { id: 'left', label: key('column.timeLeft'), className: 'num', sort: timeLeft,
        create: (td) => td.append(el('span', { testid: 'dl-left' })),
        update: (td, r) => setText(td.firstChild, kindOf(r) === 'complete' ? t('dl.done')
          : (timeLeft(r) === null ? '—' : duration(timeLeft(r)))) },
      { id: 'sources', label: key('column.sources'), className: 'num', sort: (r) => parseBytes(r._source),
        create: (td) => td.append(el('span', { testid: 'dl-sources' })),
        update: (td, r) => setText(td.firstChild, count(r._source || '0')) },
      { id: 'priority', label: key('column.priority'), className: 'col-priority',
        sort: (r) => PRIORITY_ORDER[priorityKey(r._priority)] || 0,
        create: (td, tr) => {
          tr.prio = prioritySelect(PRIORITIES, 'dl-priority-select');
          tr.prio.addEventListener('change', () => this.apply('priority', [tr.record], tr.prio,
            tr.prio.value));
          td.append(tr.prio, el('span', { class: 'visually-hidden', testid: 'dl-priority' }));
        },
        update: (td, r, tr) => {
          const value = priorityKey(r._priority);
          if (document.activeElement !== tr.prio && !tr.prio.dataset.busy) tr.prio.value = value;
          tr.prio.disabled = kindOf(r) === 'complete';
          const label = t('priority.of', { name: r._filename });
          if (tr.prio.getAttribute('aria-label') !== label) setAttr(tr.prio, 'aria-label', label);
          setText(td.lastChild, r._priority || '');
        } },
      { id: 'state', label: key('column.state'), className: 'col-state', sort: (r) => STATE_ORDER[kindOf(r)],
        create: (td) => td.append(badge('dl-status')),
        update: (td, r) => setBadge(td.firstChild, kindOf(r), daemonWord(r._status) || t('state.unknown')) },
      { id: 'actions', label: key('column.actions'), hideLabel: true, className: 'col-actions',
        create: (td, tr) => {
          tr.pause = this.rowButton(tr, t('dl.pause'), 'pause', 'dl-pause');
          tr.resume = this.rowButton(tr, t('dl.resume'), 'resume', 'dl-resume');
          tr.cancel = this.rowButton(tr, t('dl.cancel'), 'cancel', 'dl-cancel', 'danger');
          td.append(tr.pause, tr.resume, tr.cancel, el('button', { type: 'button',
            class: 'btn small ghost', testid: 'dl-details', onclick: (e) => this.ctx.details(
              t('details.of', { name: tr.record._filename }), () => command('amule_info_dl', tr.record._hash),
              e.currentTarget, this.facts(tr.record)) }, t('action.details')));
        },
        update: (td, r, tr) => {
          const kind = kindOf(r);
          setHidden(tr.pause, !['downloading', 'waiting', 'neutral', 'error'].includes(kind));
          setHidden(tr.resume, !['paused', 'stopped'].includes(kind));
          setHidden(tr.cancel, kind === 'complete');
          for (const b of [tr.pause, tr.resume, tr.cancel]) {
            const label = t('dl.actionName', { action: b.textContent, name: r._filename });
            if (b.getAttribute('aria-label') !== label) setAttr(b, 'aria-label', label);
          }
        } },
    ];
  },
  linkCard() {
    this.linkProgress = createProgress('link-progress-line');
    this.links = el('textarea', { rows: 1, testid: 'ed2k-links', id: 'ed2k-links',
      'aria-describedby': 'ed2k-links-hint',
      placeholder: t('dl.linksHint') });
    return el('form', { class: 'card link-card', testid: 'ed2k-form', onsubmit: (e) => {
      e.preventDefault();
      this.addLinks(e.submitter);
    } }, el('label', { for: 'ed2k-links' }, el('h2', { text: t('dl.linksTitle') })),
    el('div', { class: 'row link-line' }, this.links,
      el('button', { type: 'submit', class: 'btn primary', testid: 'ed2k-add' }, t('dl.addLinks'))),
    el('small', { class: 'muted hint', id: 'ed2k-links-hint', text: TEXTS.linkHelp }), this.linkProgress.node);
  },
  // What the row knows, shown above the daemon's details, with the link to copy.
  facts(r) {
    return () => {
      const kind = kindOf(r);
      const values = [daemonWord(r._status) || '—', humanSize(r._filesize), humanSize(r._donesize),
        parseSpeed(r._speed) ? speed(parseSpeed(r._speed)) : '—',
        kind === 'complete' ? t('dl.done') : (timeLeft(r) === null ? '—' : duration(timeLeft(r))),
        count(r._source || '0'), daemonWord(r._priority) || '—'];
      const link = ed2kLink(r._filename, r._filesize, r._hash);
      const box = el('input', { readonly: true, class: 'grow link-box', testid: 'details-link',
        'aria-label': TEXTS.link, value: link });
      const said = el('span', { class: 'muted small', role: 'status', testid: 'details-copied' });
      return [el('dl', { class: 'kv', testid: 'details-facts' }, TEXTS.facts.map((label, i) =>
        el('div', { class: 'kv-row' }, el('dt', { text: t(label) }), el('dd', { text: values[i] })))),
      link ? el('div', { class: 'row wrap link-row' }, box, el('button', { type: 'button',
        class: 'btn small', testid: 'details-copy', onclick: () => copy(box, said) }, TEXTS.copy), said) : null];
    };
  },
  bulkButton(label, action, testid, kind = '') {
    return el('button', { type: 'button', class: 'btn small ' + kind, testid,
      onclick: (e) => this.apply(action, this.selection.records(), e.currentTarget) }, label);
  },
  rowButton(tr, label, action, testid, kind = '') {
    return el('button', { type: 'button', class: 'btn small ' + kind, testid,
      onclick: (e) => this.apply(action, [tr.record], e.currentTarget) }, label);
  },
  setList(id, refresh = true) {
    this.list = id;
    localStorage.setItem('downloads-list', id);
    this.filterButtons.forEach((b, i) => b.setAttribute('aria-pressed', String(LISTS[i][0] === id)));
    if (refresh) this.ctx.refresh();
  },
  commands() {
    return [command(LISTS.find((l) => l[0] === this.list)[2])];
  },
  render([result]) {
    this.rows = renderList(this, result, t(LISTS.find((l) => l[0] === this.list)[3]), '_hash');
  },
  // One action on one or several downloads: those whose state does not allow
  // it are skipped (and counted), the rest go in one request, and one
  // message sums up what happened, failures listed.
  async apply(action, records, button, priority) {
    const a = ACTIONS[action];
    if (!records.length) return this.ctx.say(t('dl.selectFirst'), 'error');
    if (action === 'priority' && !priority) return this.ctx.say(t('dl.priorityFirst'), 'error');
    const skipped = {};
    const todo = records.filter((r) => {
      const why = a.skip[kindOf(r)];
      if (why) skipped[why] = (skipped[why] || 0) + 1;
      return !why;
    });
    if (action === 'cancel' && todo.length && !await this.ctx.confirm(todo.length === 1
      ? TEXTS.cancelOne(todo[0]._filename) : TEXTS.cancelMany(todo.length, fewNames(todo.map((r) => r._filename))),
    todo.length === 1 ? TEXTS.cancelOneYes : TEXTS.cancelManyYes(todo.length))) return null;
    // Nothing the state allows: said as a note, for nothing failed.
    if (!todo.length) return this.ctx.say(summary(a, records, 0, [], skipped, priority), 'info');
    const cmds = this.ctx.build(() => todo.map((r) => (action === 'priority'
      ? command(a.name, priority, r._hash) : command(a.name, r._hash))));
    if (!cmds) return null;
    return whileBusy(button, async () => {
      const { results } = todo.length === 1 ? { results: await this.ctx.run(cmds) || [null] }
        : await runBatches(this.ctx.run, cmds, this.progress, { verb: a.verb });
      const failures = [];
      let unsent = 0;
      results.forEach((res, i) => {
        if (!res) {
          unsent += 1;
          return;
        }
        const o = outcome(res);
        if (!o.ok) failures.push(t('dl.failure', { name: todo[i]._filename, why: o.text }));
      });
      if (unsent === todo.length && todo.length === 1) return null;
      const done = todo.length - failures.length - unsent;
      this.ctx.say(summary(a, records, done, failures, skipped, priority, unsent),
        failures.length || unsent || !done ? 'error' : 'ok', failures);
      this.table.invalidate();
      await this.ctx.refresh();
      return results;
    });
  },
  // Clearing says nothing: the finished list read before and after it, in
  // the same request, tells what happened.
  async clearCompleted(button) {
    return whileBusy(button, async () => {
      const cmds = [command('amule_show_dl_complete'), command('amule_clear_completed'),
        command('amule_show_dl_complete')];
      const results = await this.ctx.run(cmds);
      if (!results) return null;
      const o = outcome(results[1]);
      const before = splitListing(results[0], '_hash');
      const after = splitListing(results[2], '_hash');
      const problem = !o.ok ? o.text : (before.messages[0] || after.messages[0]);
      if (problem) this.ctx.say(t('dl.clearFailed', { why: problem }), 'error');
      else if (!before.items.length) this.ctx.say(t('dl.clearNothing'), 'info');
      else if (!after.items.length) this.ctx.say(t('dl.cleared', { n: before.items.length }), 'ok');
      else this.ctx.say(t('dl.clearKept', { n: after.items.length }), 'error');
      return this.ctx.refresh();
    }, t('dl.clearing'));
  },
  // Each link is its own command, so that one refused link neither hides nor
  // blocks the others; the box keeps exactly the refused links. The lists
  // read first in the same request tell a link already listed or shared
  // (a daemon may say "added" for those, or refuse them).
  async addLinks(button) {
    const links = splitLinks(this.links.value);
    if (!links.length) return this.ctx.say(t('dl.linksFirst'), 'error');
    const lists = [command('amule_show_dl'), command('amule_show_shared')];
    const adds = this.ctx.build(() => links.map((l) => command('amule_add_ed2k', l)));
    if (!adds) return null;
    return whileBusy(button, async () => {
      // A few links go in one request with the lists; many go in batches after them.
      const few = adds.length <= BATCH;
      const first = await this.ctx.run(few ? [...lists, ...adds] : lists);
      if (!first) return null;
      const { results: added } = few ? { results: first.slice(2) }
        : await runBatches(this.ctx.run, adds, this.linkProgress, { verb: TEXTS.adding });
      const listed = new Set(splitListing(first[0], '_hash').items.map((r) => r._hash.toUpperCase()));
      const shared = new Set(splitListing(first[1], '_hash').items.map((r) => r._hash.toUpperCase()));
      const seen = new Set();
      const refused = [];
      const reasons = [];
      const known = [];
      const unsent = [];
      added.forEach((res, i) => {
        if (!res) {
          unsent.push(links[i]);
          return;
        }
        const o = outcome(res);
        const hash = linkHash(links[i]);
        // A file listed or shared already, or added by an earlier link here, whatever the
        // daemon answered (some say OK, some refuse it): nothing to try again.
        const why = listed.has(hash) ? TEXTS.already : (shared.has(hash) ? TEXTS.alreadyShared
          : (seen.has(hash) ? TEXTS.twice : ''));
        if (why) {
          known.push(why);
          reasons.push(t('dl.linkRefused', { nth: ordinal(i + 1), why: t('list.sentence', { text: t(why) }) }));
        } else if (!o.ok) {
          refused.push(links[i]);
          reasons.push(t('dl.linkRefused', { nth: ordinal(i + 1), why: linkReason(o.text) || t('dl.refused') }));
        } else if (hash) seen.add(hash);
      });
      this.links.value = [...refused, ...unsent].join('\n');
      const addedCount = links.length - refused.length - known.length - unsent.length;
      const parts = [];
      if (addedCount) parts.push(t('dl.linksAddedPart', { n: addedCount }));
      for (const why of [TEXTS.already, TEXTS.alreadyShared, TEXTS.twice]) {
        const n = known.filter((k) => k === why).length;
        if (n) parts.push(t(TEXTS.counted[why], { n }));
      }
      if (refused.length) parts.push(t('dl.linksRefusedPart', { n: refused.length }));
      if (unsent.length) parts.push(t(TEXTS.unsent, { n: unsent.length }));
      const text = parts.length ? t('list.sentence', { text: parts.join(t('list.semicolon')) }) : TEXTS.noneAdded;
      this.ctx.say(text.charAt(0).toUpperCase() + text.slice(1),
        refused.length || unsent.length ? 'error' : (addedCount ? 'ok' : 'info'), reasons);
      await this.ctx.refresh();
      return added;
    }, t('action.adding'));
  },
};

// Copies the link; where the browser refuses, the link is left selected for the user.
async function copy(box, said) {
  setText(said, await copyText(box.value, box) ? TEXTS.copied : TEXTS.copyFailed);
}

// The daemon's reason for one refused link: each link goes alone, so its
// "the 1st link" and "nothing was added" speak of that link only.
function linkReason(text) {
  return plainWords(String(text).replace(/^the 1st link (is )?/i, '').replace(/\bthe 1st link\b/i, 'it')
    .replace(/;\s*nothing was added\.?\s*$/i, ''));
}

// "6 paused, 1 already finished", "Paused holiday.avi.", "2 not paused".
function summary(a, records, done, failures, skipped, priority, unsent = 0) {
  const word = priority ? t(PRIO_WORDS[priority]) : '';
  if (records.length === 1 && done === 1) return t(a.one, { name: records[0]._filename, priority: word });
  const parts = [];
  if (done) parts.push(t(a.done, { n: done, priority: word }));
  if (failures.length) parts.push(t(a.failed, { n: failures.length }));
  if (unsent) parts.push(TEXTS.notSent(unsent));
  for (const why of new Set(Object.values(a.skip))) if (skipped[why]) parts.push(t(why, { n: skipped[why] }));
  const text = parts.join(t('list.comma'));
  return t('list.sentence', { text: text.charAt(0).toUpperCase() + text.slice(1) });
}

export default view;
