// Servers: the list with its figures; add, add from a URL, change (a small
// form), remove (one, or those chosen, in batches) and connect. The daemon
// says nothing about a change or a removal, so the list read after it tells
// what happened.

import { el, setText, setHidden } from '../dom.js';
import { command, InputError } from '../gateway.js';
import { count, parseBytes, fewNames } from '../format.js';
import { outcome, splitListing } from '../outcome.js';
import { createTable } from '../table.js';
import { createProgress, runBatches } from '../bulk.js';
import { badge, setBadge, connectionKind, whileBusy, field, renderList, textColumn, daemonWord } from '../widgets.js';
import { t, key } from '../i18n.js';

const PRIO_ORDER = { high: 3, normal: 2, low: 1 };
// A priority inside a sentence ("priority high").
const PRIO_WORDS = { high: key('prioWord.high'), normal: key('prioWord.normal'), low: key('prioWord.low') };
// What a change did, and what the daemon kept: one text per kind of change.
const DONE = {
  priority: (v) => t('servers.donePriority', { value: t(PRIO_WORDS[v]) }),
  static: (v, shown) => t(v === 'on' ? 'servers.doneStaticOn' : 'servers.doneStaticOff')
    + (shown === null ? t('servers.notShown') : ''),
  name: (v) => t('servers.doneName', { name: v }),
};
const KEPT = { priority: key('servers.keptPriority'), static: key('servers.keptStatic'),
  name: key('servers.keptName') };

function address(r) {
  return (r._ip || '') + ':' + (r._port || '');
}

function nameOf(r) {
  return r._server_name || address(r);
}

function priorityWord(r) {
  return (/high|normal|low/i.exec(r._prio || '') || [''])[0].toLowerCase();
}

const TEXTS = { hostName: key('servers.hostName'), badIp: key('servers.badIp'), badPort: key('servers.badPort'),
  removing: key('bulk.removing') };
const AMONG = { all: key('servers.among'), more: key('servers.amongMore') };
const SELECT_TEXTS = { group: key('servers.selectedGroup'), all: key('servers.selectAll'),
  selected: key('servers.selected'), none: key('servers.noneSelected') };

// An IPv4 address in dotted form and a port from 1 to 65535, checked here;
// inputs, when given, are the fields the error is shown next to.
export function checkAddress(ip, port, inputs = {}) {
  const parts = ip.split('.');
  if (parts.length !== 4 || !parts.every((p) => /^\d{1,3}$/.test(p) && Number(p) <= 255)) {
    const host = /[a-z]/i.test(ip) && /^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*\.?$/i.test(ip);
    throw new InputError(t(host ? TEXTS.hostName : TEXTS.badIp), inputs.ip);
  }
  if (!/^\d{1,5}$/.test(port) || Number(port) < 1 || Number(port) > 65535) {
    throw new InputError(t(TEXTS.badPort), inputs.port);
  }
}

// Whether the list shows the static setting asked for: true, false, or null
// when the list does not tell (only a static server is marked).
function staticShown(r, want) {
  if (/static/i.test(r._prio || '')) return want === 'on';
  return want === 'on' ? null : true;
}

const view = {
  id: 'servers',
  title: key('tab.servers'),
  mount(section, ctx) {
    this.ctx = ctx;
    this.ip = el('input', { testid: 'server-ip', placeholder: '203.0.113.5', required: true,
      inputmode: 'decimal' });
    this.port = el('input', { testid: 'server-port', type: 'number', min: 1, max: 65535,
      required: true, placeholder: '4661' });
    this.name = el('input', { testid: 'server-name', placeholder: t('servers.optional'), maxlength: 100 });
    this.url = el('input', { testid: 'server-url', type: 'url', required: true,
      placeholder: 'http://example.org/server.met' });
    this.table = createTable({ id: 'servers', noun: key('servers.count'), label: key('servers.listName'),
      rowTestid: 'server-row',
      keyOf: address, filterText: (r) => nameOf(r) + ' ' + address(r),
      defaultSort: { col: 'users', dir: 'desc' }, columns: this.columns(),
      select: { prefix: 'srv', name: nameOf, texts: SELECT_TEXTS } });
    this.selection = this.table.selection;
    this.note = el('div');
    this.progress = createProgress('srv-progress-line');
    this.bulk = this.selection.bar(el('button', { type: 'button', class: 'btn small danger', testid: 'srv-bulk-remove',
      onclick: (e) => this.removeMany(this.selection.records(), e.currentTarget) }, t('servers.remove')),
    this.progress.node);
    this.dialog = this.modifyDialog();
    // The forms come first: a long list would put them pages away.
    section.append(el('div', { class: 'grid two' }, this.addCard(), this.urlCard()),
      el('div', { class: 'card' }, el('h2', { text: t('servers.title') }), this.table.toolbar,
        this.bulk, this.note, el('div', { class: 'table-wrap' }, this.table.node), this.table.footer), this.dialog);
  },
  columns() {
    return [
      textColumn('name', key('column.name'), 'srv-name', nameOf, nameOf, 'col-name'),
      textColumn('address', key('column.address'), 'srv-address', address, address, 'col-wide'),
      textColumn('users', key('column.users'), 'srv-users', (r) => (r._user && r._user_max
        ? t('servers.usersOf', { users: count(r._user), max: count(r._user_max) })
        : (r._user ? count(r._user) : '—')), (r) => parseBytes(r._user)),
      textColumn('files', key('column.files'), 'srv-files', (r) => (r._file ? count(r._file) : '—'),
        (r) => parseBytes(r._file)),
      textColumn('ping', key('column.ping'), 'srv-ping', (r) => (r._ping ? t('unit.ms', { n: count(r._ping) }) : '—'),
        (r) => parseBytes(r._ping)),
      textColumn('prio', key('column.priority'), 'srv-priority', (r) => daemonWord(r._prio) || '—',
        (r) => PRIO_ORDER[priorityWord(r)] || 0, ''),
      textColumn('fail', key('column.failures'), 'srv-fail', (r) => count(r._fail || '0'), (r) => parseBytes(r._fail)),
      { id: 'state', label: key('column.state'), className: 'col-state', sort: (r) => r._conn_stat,
        create: (td) => td.append(badge('srv-state')),
        update: (td, r) => setBadge(td.firstChild, connectionKind(r._conn_stat),
          daemonWord(r._conn_stat) || t('state.disconnected')) },
      { id: 'actions', label: key('column.actions'), hideLabel: true, className: 'col-actions',
        create: (td, tr) => {
          tr.connect = el('button', { type: 'button', class: 'btn small primary', testid: 'srv-connect',
            onclick: (e) => this.connect(tr.record, e.currentTarget) }, t('servers.connect'));
          td.append(tr.connect, el('button', { type: 'button', class: 'btn small', testid: 'srv-modify',
            onclick: () => this.openModify(tr.record) }, t('servers.change')),
          el('button', { type: 'button', class: 'btn small danger', testid: 'srv-remove',
            onclick: (e) => this.remove(tr.record, e.currentTarget) }, t('servers.remove')));
        },
        update: (td, r, tr) => {
          if (tr.dataset.address !== address(r)) tr.dataset.address = address(r);
          setHidden(tr.connect, connectionKind(r._conn_stat) === 'connected');
        } },
    ];
  },
  addCard() {
    return el('form', { class: 'card', testid: 'server-add-form', onsubmit: (e) => {
      e.preventDefault();
      this.add(e.submitter);
    } }, el('h2', { text: t('servers.addTitle') }),
    el('div', { class: 'grid server-fields' }, field(t('servers.ip'), this.ip), field(t('servers.port'), this.port)),
    field(t('servers.name'), this.name),
    el('div', { class: 'row end' },
      el('button', { type: 'submit', class: 'btn primary', testid: 'server-add' }, t('servers.add'))));
  },
  urlCard() {
    return el('form', { class: 'card', testid: 'server-url-form', onsubmit: (e) => {
      e.preventDefault();
      this.addFromUrl(e.submitter);
    } }, el('h2', { text: t('servers.urlTitle') }),
    field(t('servers.url'), this.url, t('servers.urlHint')),
    el('div', { class: 'row end' },
      el('button', { type: 'submit', class: 'btn primary', testid: 'server-url-add' }, t('servers.fetch'))));
  },
  modifyDialog() {
    this.mPrio = el('select', { class: 'select', testid: 'srv-modify-priority' },
      [['high', key('priority.high')], ['normal', key('priority.normal')], ['low', key('priority.low')]]
        .map(([v, name]) => el('option', { value: v, text: t(name) })));
    this.mStatic = el('select', { class: 'select', testid: 'srv-modify-static' },
      [['', key('servers.staticKeep')], ['on', key('servers.staticOn')], ['off', key('servers.staticOff')]]
        .map(([v, name]) => el('option', { value: v, text: t(name) })));
    this.mName = el('input', { testid: 'srv-modify-name', maxlength: 100 });
    this.mTitle = el('h2', { id: 'srv-modify-title' });
    const dialog = el('dialog', { class: 'modal', testid: 'srv-modify-form',
      'aria-labelledby': 'srv-modify-title' });
    const form = el('form', { onsubmit: (e) => {
      e.preventDefault();
      this.modify(e.submitter);
    } }, this.mTitle, field(t('column.priority'), this.mPrio), field(t('servers.static'), this.mStatic),
    field(t('servers.name'), this.mName), el('div', { class: 'row end' },
      el('button', { type: 'button', class: 'btn ghost', onclick: () => dialog.close() }, t('action.cancelEdit')),
      el('button', { type: 'submit', class: 'btn primary', testid: 'srv-modify-save' }, t('action.save'))));
    dialog.append(form);
    return dialog;
  },
  async add(button) {
    const ip = this.ip.value.trim();
    const port = this.port.value.trim();
    const name = this.name.value.trim();
    const res = await this.ctx.act({ button, busyLabel: t('action.adding'), commands: () => {
      checkAddress(ip, port, { ip: this.ip, port: this.port });
      return [name ? command('amule_server_add', ip, port, name) : command('amule_server_add', ip, port)];
    }, okText: t('servers.added', { address: ip + ':' + port }), failText: t('servers.notAdded') });
    if (res && res.ok) [this.ip, this.port, this.name].forEach((i) => { i.value = ''; });
  },
  // A daemon may fetch the list in the background and says OK either way:
  // the list read before and after, in the same request, tells what came of it.
  async addFromUrl(button) {
    const url = this.url.value.trim();
    const cmds = this.ctx.build(() => {
      if (!/^https?:\/\/[^\s/]+/i.test(url)) throw new InputError(t('servers.badUrl'), this.url);
      return [command('amule_show_server'), command('amule_server_urladd', url), command('amule_show_server')];
    });
    if (!cmds) return null;
    return whileBusy(button, async () => {
      const results = await this.ctx.run(cmds);
      if (!results) return null;
      const o = outcome(results[1]);
      const before = splitListing(results[0], '_ip');
      const after = splitListing(results[2], '_ip');
      const known = new Set(before.items.map(address));
      const added = after.items.filter((x) => !known.has(address(x))).length;
      const problem = !o.ok ? o.text : (before.messages[0] || after.messages[0]);
      if (problem) this.ctx.say(t('servers.listFailed', { why: problem }), 'error');
      else if (added) this.ctx.say(t('servers.listFetched', { n: added }), 'ok');
      else this.ctx.say(t('servers.listNoneYet'), 'info');
      await this.ctx.refresh();
      return results;
    }, t('servers.fetching'));
  },
  commands() {
    return [command('amule_show_server')];
  },
  render([result]) {
    this.rows = renderList(this, result, t('servers.empty'), '_ip');
  },
  openModify(r) {
    this.editing = r;
    setText(this.mTitle, t('servers.changeTitle', { name: nameOf(r) }));
    this.mPrio.value = priorityWord(r) || 'normal';
    this.mStatic.value = '';
    this.mName.value = r._server_name || '';
    this.dialog.showModal();
  },
  // Sends each change, then reads the list to tell what the daemon did.
  async modify(button) {
    const r = this.editing;
    const addr = address(r);
    const name = this.mName.value.trim();
    const changes = [];
    if (this.mPrio.value !== priorityWord(r)) changes.push(['priority', this.mPrio.value]);
    if (this.mStatic.value) changes.push(['static', this.mStatic.value]);
    if (name && name !== (r._server_name || '')) changes.push(['name', name]);
    if (!changes.length) return this.dialog.close();
    await whileBusy(button, async () => {
      const cmds = this.ctx.build(() => [...changes.map(([k, v]) => command('amule_server_modify',
        addr, k, v)), command('amule_show_server')]);
      const results = cmds && await this.ctx.run(cmds);
      if (!results) return;
      const after = splitListing(results.pop(), '_ip').items.find((x) => address(x) === addr);
      const kept = [];
      const done = [];
      changes.forEach(([k, v], i) => {
        const o = outcome(results[i]);
        const shown = after ? { priority: priorityWord(after) === v, name: after._server_name === v,
          static: staticShown(after, v) }[k] : null;
        if (!o.ok || shown === false) {
          kept.push(t(KEPT[k], { why: !o.ok ? o.text
            : t(k === 'name' ? 'servers.unchangedName' : 'servers.unchanged') }));
        } else done.push(DONE[k](v, shown));
      });
      const comma = t('list.comma');
      if (!after) this.ctx.say(t('servers.gone', { address: addr }), 'error');
      else if (kept.length && done.length) {
        this.ctx.say(t('servers.changedButKept', { done: done.join(comma), kept: kept.join(comma) }), 'error');
      } else if (kept.length) this.ctx.say(t('servers.kept', { kept: kept.join(comma) }), 'error');
      else this.ctx.say(t('servers.changed', { done: done.join(comma) }), 'ok');
      if (!kept.length) this.dialog.close();
      await this.ctx.refresh();
    }, t('action.saving'));
    return null;
  },
  connect(r, button) {
    return this.ctx.act({ button, busyLabel: t('action.connecting'),
      commands: () => [command('amule_connect', address(r))],
      okText: t('net.connectingTo', { name: nameOf(r) }), failText: t('servers.notConnected', { name: nameOf(r) }) });
  },
  async remove(r, button) {
    const addr = address(r);
    if (!await this.ctx.confirm(t('servers.removeConfirm', { name: nameOf(r), address: addr }),
      t('servers.remove'))) return null;
    return whileBusy(button, async () => {
      const cmds = this.ctx.build(() => [command('amule_server_remove', addr), command('amule_show_server')]);
      const results = cmds && await this.ctx.run(cmds);
      if (!results) return;
      const listing = splitListing(results[1], '_ip');
      if (listing.messages.length) this.ctx.say(t('servers.removeUnchecked', { why: listing.messages[0] }), 'error');
      else if (listing.items.some((x) => address(x) === addr)) this.ctx.say(t('servers.removeKept', { name: nameOf(r) }), 'error');
      else this.ctx.say(t('servers.removed', { name: nameOf(r) }), 'ok');
      await this.ctx.refresh();
    }, t('action.removing'));
  },
  // Several at once: the count first in the question, the removals in
  // batches that can be stopped, then the list read once tells which went.
  async removeMany(records, button) {
    if (!records.length) return this.ctx.say(t('list.selectFirst'), 'error');
    if (records.length === 1) return this.remove(records[0], button);
    const n = records.length;
    if (!await this.ctx.confirm(t('servers.removeConfirmMany', { n, names: fewNames(records.map(nameOf), AMONG) }),
      t('servers.removeYes', { n }))) return null;
    const cmds = this.ctx.build(() => records.map((r) => command('amule_server_remove', address(r))));
    if (!cmds) return null;
    return whileBusy(button, async () => {
      const { results } = await runBatches(this.ctx.run, cmds, this.progress, { verb: TEXTS.removing });
      const after = await this.ctx.run([command('amule_show_server')]);
      const listing = after && splitListing(after[0], '_ip');
      // A request that failed as a whole has been said already.
      if (listing && listing.messages.length) {
        this.ctx.say(t('servers.removeUnchecked', { why: listing.messages[0] }), 'error');
      } else if (listing) {
        const [text, kind, details] = removalSummary(records, results, new Set(listing.items.map(address)));
        this.ctx.say(text, kind, details);
      }
      await this.ctx.refresh();
      return results;
    });
  },
};

// "3 removed, 1 kept by the daemon, 2 not sent." with the names of those
// that stayed, and why.
function removalSummary(records, results, listed) {
  const counts = { removed: 0, kept: 0, failed: 0, unsent: 0 };
  const details = [];
  results.forEach((res, i) => {
    const r = records[i];
    if (!res) counts.unsent += 1;
    else if (!outcome(res).ok) {
      counts.failed += 1;
      details.push(t('dl.failure', { name: nameOf(r), why: outcome(res).text }));
    } else if (listed.has(address(r))) {
      counts.kept += 1;
      details.push(t('servers.removeKept', { name: nameOf(r) }));
    } else counts.removed += 1;
  });
  const parts = [['removed', 'servers.removedCount'], ['kept', 'servers.keptCount'],
    ['failed', 'servers.notRemovedCount'], ['unsent', 'bulk.notSent']]
    .filter(([k]) => counts[k]).map(([k, text]) => t(text, { n: counts[k] }));
  const text = t('list.sentence', { text: parts.join(t('list.comma')) });
  return [text.charAt(0).toUpperCase() + text.slice(1), counts.removed === records.length ? 'ok' : 'error', details];
}

export default view;
