// Settings: each group filled with the daemon's current values, checked
// against the ranges the daemon accepts before anything is sent. A form
// keeps what was typed until the daemon took it.

import { el, setText } from '../dom.js';
import { command, InputError } from '../gateway.js';
import { count, labelOf } from '../format.js';
import { field as recordField, outcome } from '../outcome.js';
import { errorNote, field } from './common.js';

const utf8 = (text) => new TextEncoder().encode(text).length;

function num(testid, min, max) {
  return el('input', { type: 'number', min, max, step: 1, inputmode: 'numeric', testid, required: true });
}

function whole(input, what, min, max) {
  const v = input.value.trim();
  if (!/^\d{1,9}$/.test(v) || Number(v) < min || Number(v) > max) {
    throw new InputError(what + ' must be a whole number from ' + count(min) + ' to ' + count(max) + '.', input);
  }
  return String(Number(v));
}

// Each group: what reads it back, its inputs (with the current value's label),
// and the commands a save sends.
const GROUPS = [
  { id: 'bwlimits', title: 'Bandwidth limits',
    inputs: () => ({ down: num('set-bw-down', 0, 1000000), up: num('set-bw-up', 0, 1000000) }),
    current: { down: /download/i, up: /upload/i },
    fields: (i) => [field('Download limit (KiB/s)', i.down, '0 means no limit; at most 1,000,000.'),
      field('Upload limit (KiB/s)', i.up, '0 means no limit; at most 1,000,000.')],
    commands: (i) => [command('amule_set_bwlimits', 'down', whole(i.down, 'The download limit', 0, 1000000)),
      command('amule_set_bwlimits', 'up', whole(i.up, 'The upload limit', 0, 1000000))] },
  { id: 'maxconn', title: 'Connections',
    inputs: () => ({ max: num('set-maxconn', 1, 10000) }),
    current: { max: /connection/i },
    fields: (i) => [field('Most connections at once', i.max, 'From 1 to 10,000.')],
    commands: (i) => [command('amule_set_maxconn', whole(i.max, 'The connection limit', 1, 10000))] },
  { id: 'port', title: 'Ports',
    inputs: () => ({ tcp: num('set-port-tcp', 1024, 65535), udp: num('set-port-udp', 1024, 65535) }),
    current: { tcp: /^_tcp_port$/i, udp: /^_udp_port$/i },
    fields: (i) => [field('TCP port', i.tcp, 'From 1024 to 65535.'),
      field('UDP port', i.udp, 'From 1024 to 65535, not the TCP port.')],
    // The ports read back in the same request tell whether the daemon uses them yet.
    commands: (i) => {
      const tcp = whole(i.tcp, 'The TCP port', 1024, 65535);
      const udp = whole(i.udp, 'The UDP port', 1024, 65535);
      if (tcp === udp) throw new InputError('The TCP and UDP ports must differ.', i.udp);
      return [command('amule_set_port', tcp, udp), command('amule_get', 'port')];
    },
    okText: (results) => 'Ports saved.' + portsInUse(results[1].records[0]),
    inUse: (record) => portsInUse(record) && '.' + portsInUse(record) },
  { id: 'dir', title: 'Folders',
    inputs: () => ({ dir: el('input', { testid: 'set-dir', required: true, placeholder: '/share/Download' }) }),
    current: { dir: /incoming/i },
    fields: (i) => [field('Folder for finished downloads', i.dir,
      'An absolute path of a folder that exists, like /share/Download.')],
    commands: (i) => {
      const dir = i.dir.value.trim();
      if (!dir.startsWith('/') || utf8(dir) > 255 || dir.split('/').some((p) => p === '.' || p === '..')) {
        throw new InputError('The folder must be an absolute path (starting with /) of at most'
          + ' 255 bytes, without . or .. parts.', i.dir);
      }
      return [command('amule_set_dir', dir)];
    } },
  { id: 'nickname', title: 'Nickname',
    inputs: () => ({ nick: el('input', { testid: 'set-nickname', required: true, maxlength: 50 }) }),
    current: { nick: /nick/i },
    fields: (i) => [field('Nickname shown to other users', i.nick, '1 to 50 characters.')],
    commands: (i) => {
      const nick = i.nick.value.trim();
      if (!nick || utf8(nick) > 50) throw new InputError('The nickname must have 1 to 50 bytes.', i.nick);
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
  return ' They apply after a restart of the service; until then the daemon uses TCP port ' + tcp
    + (udp ? ' and UDP port ' + udp : '') + '.';
}

const view = {
  id: 'settings',
  title: 'Settings',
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
      } }, el('h2', { text: group.title }), el('div', { class: 'grid fields' }, group.fields(inputs)),
    note, el('div', { class: 'row end' }, el('button', { type: 'submit', class: 'btn primary',
      testid: 'save-' + group.id }, 'Save')));
  },
  async save(group, inputs, button) {
    const res = await this.ctx.act({ button, busyLabel: 'Saving…', commands: () => group.commands(inputs),
      okText: group.okText || group.title + ' saved.', failText: group.title + ' not saved' });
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
        note.append(errorNote('The current values could not be read: ' + o.text));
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
      setText(note.lastChild, 'The daemon has: ' + (now.join(' · ') || 'nothing reported')
        + (g.inUse ? g.inUse(record) : ''));
    });
  },
};

export default view;
