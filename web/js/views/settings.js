// Settings: each group filled with the daemon's current values, checked
// against the ranges the daemon accepts before anything is sent. A form
// keeps what was typed until the daemon took it.

import { el, setText } from '../dom.js';
import { command, InputError } from '../gateway.js';
import { labelOf } from '../format.js';
import { field as recordField, outcome } from '../outcome.js';
import { errorNote, field } from './common.js';
import { t, key } from '../i18n.js';

const utf8 = (text) => new TextEncoder().encode(text).length;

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
    inputs: () => ({ down: num('set-bw-down', 0, 1000000), up: num('set-bw-up', 0, 1000000) }),
    current: { down: /download/i, up: /upload/i },
    fields: (i) => [field(t('settings.downLimit'), i.down, t('settings.limitHint')),
      field(t('settings.upLimit'), i.up, t('settings.limitHint'))],
    commands: (i) => [command('amule_set_bwlimits', 'down', whole(i.down, key('settings.theDownLimit'), 0, 1000000)),
      command('amule_set_bwlimits', 'up', whole(i.up, key('settings.theUpLimit'), 0, 1000000))] },
  { id: 'maxconn', title: key('settings.connections'),
    inputs: () => ({ max: num('set-maxconn', 1, 10000) }),
    current: { max: /connection/i },
    fields: (i) => [field(t('settings.maxConn'), i.max, t('settings.maxConnHint'))],
    commands: (i) => [command('amule_set_maxconn', whole(i.max, key('settings.theConnLimit'), 1, 10000))] },
  { id: 'port', title: key('settings.ports'),
    inputs: () => ({ tcp: num('set-port-tcp', 1024, 65535), udp: num('set-port-udp', 1024, 65535) }),
    current: { tcp: /^_tcp_port$/i, udp: /^_udp_port$/i },
    fields: (i) => [field(t('settings.tcpPort'), i.tcp, t('settings.tcpHint')),
      field(t('settings.udpPort'), i.udp, t('settings.udpHint'))],
    // The ports read back in the same request tell whether the daemon uses them yet.
    commands: (i) => {
      const tcp = whole(i.tcp, key('settings.theTcpPort'), 1024, 65535);
      const udp = whole(i.udp, key('settings.theUdpPort'), 1024, 65535);
      if (tcp === udp) throw new InputError(t('settings.portsDiffer'), i.udp);
      return [command('amule_set_port', tcp, udp), command('amule_get', 'port')];
    },
    okText: (results) => t('settings.portsSaved') + portsInUse(results[1].records[0]),
    inUse: (record) => portsInUse(record) && '.' + portsInUse(record) },
  { id: 'dir', title: key('settings.folders'),
    inputs: () => ({ dir: el('input', { testid: 'set-dir', required: true, placeholder: '/share/Download' }) }),
    current: { dir: /incoming/i },
    fields: (i) => [field(t('settings.dir'), i.dir, t('settings.dirHint'))],
    commands: (i) => {
      const dir = i.dir.value.trim();
      if (!dir.startsWith('/') || utf8(dir) > 255 || dir.split('/').some((p) => p === '.' || p === '..')) {
        throw new InputError(t('settings.badDir'), i.dir);
      }
      return [command('amule_set_dir', dir)];
    } },
  { id: 'nickname', title: key('settings.nickname'),
    inputs: () => ({ nick: el('input', { testid: 'set-nickname', required: true, maxlength: 50 }) }),
    current: { nick: /nick/i },
    fields: (i) => [field(t('settings.nick'), i.nick, t('settings.nickHint'))],
    commands: (i) => {
      const nick = i.nick.value.trim();
      if (!nick || utf8(nick) > 50) throw new InputError(t('settings.badNick'), i.nick);
      return [command('amule_set_nickname', nick)];
    } },
];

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
      failText: t('settings.notSaved', { what: t(group.title) }) });
    if (res && res.ok) Object.values(inputs).forEach((input) => { delete input.dataset.dirty; });
  },
  commands() {
    return GROUPS.map((g) => command('amule_get', g.id));
  },
  // Fills each input the user has not touched with the daemon's value.
  render(results) {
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
