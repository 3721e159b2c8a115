// Settings: each group filled with the daemon's current values, checked
// against the ranges the daemon accepts before anything is sent. A form
// keeps what was typed until the daemon took it.

import { el, setText } from '../dom.js';
import { command, InputError } from '../gateway.js';
import { labelOf } from '../format.js';
import { field as recordField, outcome } from '../outcome.js';
import { errorNote, field } from '../widgets.js';
import { t, key } from '../i18n.js';
import { LIMITS } from '../contract.js';

const utf8 = (text) => new TextEncoder().encode(text).length;
const { bandwidth: BW, connections: CONN, port: PORT, nickname: NICK, folder: DIR } = LIMITS;
// Ports are written as they are, without a thousands separator.
const PORTS = { min: String(PORT.min), max: String(PORT.max) };

// The download area (amule_get area): the folders must lie inside it, and the
// service refuses others.
const area = { path: '', note: null };

function insideArea(dir) {
  return !area.path || dir === area.path || dir.startsWith(area.path.replace(/\/$/, '') + '/');
}

function num(testid, min, max) {
  return el('input', { type: 'number', min, max, step: 1, inputmode: 'numeric', testid, required: true });
}

// what: the key of the value's name as the subject of a sentence ("The upload limit").
function whole(input, what, min, max) {
  const v = input.value.trim();
  if (!/^\d{1,9}$/.test(v) || Number(v) < min || Number(v) > max) {
    throw new InputError(t('settings.wholeNumber', { what: t(what), min, max }), input);
  }
  return String(Number(v));
}

// Each group: what reads it back, its inputs (with the current value's label),
// and the commands a save sends.
const GROUPS = [
  { id: 'bwlimits', title: key('settings.bandwidth'),
    inputs: () => ({ down: num('set-bw-down', BW.min, BW.max), up: num('set-bw-up', BW.min, BW.max) }),
    current: { down: /download/i, up: /upload/i },
    fields: (i) => [field(t('settings.downLimit'), i.down, t('settings.limitHint', { max: BW.max })),
      field(t('settings.upLimit'), i.up, t('settings.limitHint', { max: BW.max }))],
    commands: (i) => [command('amule_set_bwlimits', 'down', whole(i.down, key('settings.theDownLimit'), BW.min, BW.max)),
      command('amule_set_bwlimits', 'up', whole(i.up, key('settings.theUpLimit'), BW.min, BW.max))],
    failText: (outcomes, why) => partly(outcomes, [key('settings.downPart'), key('settings.upPart')],
      t('settings.notSaved', { what: t('settings.bandwidth') }), why) },
  { id: 'maxconn', title: key('settings.connections'),
    inputs: () => ({ max: num('set-maxconn', CONN.min, CONN.max) }),
    current: { max: /connection/i },
    fields: (i) => [field(t('settings.maxConn'), i.max, t('settings.maxConnHint', CONN))],
    commands: (i) => [command('amule_set_maxconn', whole(i.max, key('settings.theConnLimit'), CONN.min, CONN.max))] },
  { id: 'port', title: key('settings.ports'),
    inputs: () => ({ tcp: num('set-port-tcp', PORT.min, PORT.max), udp: num('set-port-udp', PORT.min, PORT.max) }),
    current: { tcp: /^_tcp_port$/i, udp: /^_udp_port$/i },
    fields: (i) => [field(t('settings.tcpPort'), i.tcp, t('settings.tcpHint', PORTS)),
      field(t('settings.udpPort'), i.udp, t('settings.udpHint', PORTS))],
    // The ports read back in the same request tell whether the daemon uses them yet.
    commands: (i) => {
      const tcp = whole(i.tcp, key('settings.theTcpPort'), PORT.min, PORT.max);
      const udp = whole(i.udp, key('settings.theUdpPort'), PORT.min, PORT.max);
      if (tcp === udp) throw new InputError(t('settings.portsDiffer'), i.udp);
      return [command('amule_set_port', tcp, udp), command('amule_get', 'port')];
    },
    okText: (results) => t('settings.portsSaved') + portsInUse(results[1].records[0]),
    inUse: (record) => portsInUse(record) && '.' + portsInUse(record) },
  { id: 'dir', title: key('settings.folders'),
    inputs: () => ({ dir: el('input', { testid: 'set-dir', required: true, placeholder: '/share/Download' }) }),
    current: { dir: /incoming/i },
    fields: (i) => {
      // The area is named under the folder's own hint, in the same field.
      area.note = el('small', { class: 'muted hint', testid: 'download-area' });
      const folder = field(t('settings.dir'), i.dir, t('settings.dirInArea'));
      folder.append(area.note);
      return [folder];
    },
    commands: (i) => {
      const dir = i.dir.value.trim();
      if (!dir.startsWith('/') || utf8(dir) > DIR.max || dir.split('/').some((p) => p === '.' || p === '..')) {
        throw new InputError(t('settings.badDir', { max: DIR.max }), i.dir);
      }
      if (!insideArea(dir)) throw new InputError(t('settings.outsideArea', { path: area.path }), i.dir);
      return [command('amule_set_dir', dir)];
    } },
  { id: 'nickname', title: key('settings.nickname'),
    inputs: () => ({ nick: el('input', { testid: 'set-nickname', required: true, maxlength: NICK.max }) }),
    current: { nick: /nick/i },
    fields: (i) => [field(t('settings.nick'), i.nick, t('settings.nickHint', NICK))],
    commands: (i) => {
      const nick = i.nick.value.trim();
      if (utf8(nick) < NICK.min || utf8(nick) > NICK.max) throw new InputError(t('settings.badNick', NICK), i.nick);
      return [command('amule_set_nickname', nick)];
    } },
];

// A save of several values that the daemon took in part says which part:
// "Upload limit saved; Download limit not saved: <reason>".
function partly(outcomes, names, whole, why) {
  const both = (list) => list.map((n) => t(n)).reduce((a, b) => t('settings.and', { a, b }));
  const saved = names.filter((_, k) => outcomes[k] && outcomes[k].ok);
  const notSaved = names.filter((_, k) => !(outcomes[k] && outcomes[k].ok));
  if (!saved.length) return t('app.failed', { what: whole, why });
  return t('settings.partly', { saved: both(saved), notSaved: both(notSaved), why });
}

// Ports are taken when the service starts: the ports a running daemon still
// uses, when they are not the ones configured.
function portsInUse(record) {
  const tcp = recordField(record, /^_tcp_port_in_use$/i);
  const udp = recordField(record, /^_udp_port_in_use$/i);
  if (!tcp || (tcp === recordField(record, /^_tcp_port$/i) && udp === recordField(record, /^_udp_port$/i))) {
    return '';
  }
  return ' ' + (udp ? t('settings.portsLaterBoth', { tcp, udp }) : t('settings.portsLater', { tcp }));
}

const view = {
  id: 'settings',
  title: key('tab.settings'),
  mount(section, ctx) {
    this.ctx = ctx;
    this.forms = {};
    const grid = el('div', { class: 'grid two' });
    for (const group of GROUPS) grid.append(this.groupCard(group));
    section.append(grid);
  },
  groupCard(group) {
    const inputs = group.inputs();
    const note = el('div', { class: 'current', testid: 'current-' + group.id });
    this.forms[group.id] = { inputs, note };
    for (const input of Object.values(inputs)) {
      input.addEventListener('input', () => { input.dataset.dirty = '1'; });
    }
    return el('form', { class: 'card', testid: 'settings-' + group.id, novalidate: true,
      onsubmit: (e) => {
        e.preventDefault();
        this.save(group, inputs, e.submitter);
      } }, el('h2', { text: t(group.title) }), el('div', { class: 'grid fields' }, group.fields(inputs)),
    note, el('div', { class: 'row end' }, el('button', { type: 'submit', class: 'btn primary',
      testid: 'save-' + group.id }, t('action.save'))));
  },
  async save(group, inputs, button) {
    const res = await this.ctx.act({ button, busyLabel: t('action.saving'), commands: () => group.commands(inputs),
      okText: group.okText || t('settings.saved', { what: t(group.title) }),
      failText: group.failText || t('settings.notSaved', { what: t(group.title) }) });
    if (res && res.ok) Object.values(inputs).forEach((input) => { delete input.dataset.dirty; });
  },
  commands() {
    return [...GROUPS.map((g) => command('amule_get', g.id)), command('amule_get', 'area')];
  },
  // The area, named beside the folder and offered as its placeholder.
  renderArea(result) {
    const path = result && result.errno === 0 ? recordField(result.records[0] || {}, /^_download_area$/i) : '';
    if (!path || !area.note) return;
    area.path = path;
    setText(area.note, t('settings.area', { path }));
    this.forms.dir.inputs.dir.placeholder = path + '/Incoming';
  },
  // Fills each input the user has not touched with the daemon's value.
  render(results) {
    this.renderArea(results[GROUPS.length]);
    GROUPS.forEach((g, i) => {
      const { inputs, note } = this.forms[g.id];
      const result = results[i];
      const record = result.records[0] || {};
      const o = outcome(result);
      note.replaceChildren();
      if (result.stopped) return;
      if (!o.ok) {
        note.append(errorNote(t('settings.readFailed', { why: o.text })));
        return;
      }
      const now = [];
      for (const [key, pattern] of Object.entries(g.current)) {
        const value = recordField(record, pattern);
        const label = Object.keys(record).find((k) => pattern.test(k));
        if (label) now.push(labelOf(label) + ' ' + value);
        const input = inputs[key];
        if (value && !input.dataset.dirty && document.activeElement !== input) input.value = value;
      }
      note.append(el('span', { class: 'muted small', testid: 'current-' + g.id + '-kv' }));
      setText(note.lastChild, t('settings.current', { values: now.join(' · ') || t('settings.nothing') })
        + (g.inUse ? g.inUse(record) : ''));
    });
  },
};

export default view;
