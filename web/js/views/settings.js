// Settings: each group read back from the daemon, with a form to change it.

import { el, keyValueList } from '../dom.js';
import { command, InputError } from '../gateway.js';
import { errorNote, field } from './common.js';

function num(testid, props = {}) {
  return el('input', { type: 'number', min: 0, step: 1, inputmode: 'numeric', testid, ...props });
}

function wholeNumber(input, what) {
  const v = input.value.trim();
  if (!/^\d+$/.test(v)) throw new InputError(what + ' must be a whole number.');
  return v;
}

// Each group: the name that reads it back, its inputs, and the commands
// that a save sends.
const GROUPS = [
  { id: 'bwlimits', title: 'Bandwidth limits',
    inputs: () => ({ up: num('set-bw-up'), down: num('set-bw-down') }),
    fields: (i) => [field('Upload limit (kB/s, 0 = none)', i.up),
      field('Download limit (kB/s, 0 = none)', i.down)],
    commands: (i) => {
      const cmds = [];
      if (i.up.value.trim()) cmds.push(command('amule_set_bwlimits', 'up', wholeNumber(i.up, 'Upload limit')));
      if (i.down.value.trim()) {
        cmds.push(command('amule_set_bwlimits', 'down', wholeNumber(i.down, 'Download limit')));
      }
      if (!cmds.length) throw new InputError('Fill in a limit first.');
      return cmds;
    } },
  { id: 'maxconn', title: 'Connections',
    inputs: () => ({ max: num('set-maxconn', { min: 1 }) }),
    fields: (i) => [field('Most connections at once', i.max)],
    commands: (i) => [command('amule_set_maxconn', wholeNumber(i.max, 'The limit'))] },
  { id: 'port', title: 'Ports',
    inputs: () => ({ tcp: num('set-port-tcp', { min: 1, max: 65535 }),
      udp: num('set-port-udp', { min: 1, max: 65535 }) }),
    fields: (i) => [field('TCP port', i.tcp), field('UDP port', i.udp)],
    commands: (i) => [command('amule_set_port', wholeNumber(i.tcp, 'The TCP port'),
      wholeNumber(i.udp, 'The UDP port'))] },
  { id: 'dir', title: 'Folders',
    inputs: () => ({ dir: el('input', { testid: 'set-dir', placeholder: 'e.g. /share/Download' }) }),
    fields: (i) => [field('Folder for finished downloads', i.dir)],
    commands: (i) => {
      if (!i.dir.value.trim()) throw new InputError('Type a folder first.');
      return [command('amule_set_dir', i.dir.value.trim())];
    } },
  { id: 'nickname', title: 'Nickname',
    inputs: () => ({ nick: el('input', { testid: 'set-nickname', maxlength: 200 }) }),
    fields: (i) => [field('Nickname shown to other users', i.nick)],
    commands: (i) => {
      if (!i.nick.value.trim()) throw new InputError('Type a nickname first.');
      return [command('amule_set_nickname', i.nick.value.trim())];
    } },
];

const view = {
  id: 'settings',
  title: 'Settings',
  mount(section, ctx) {
    this.ctx = ctx;
    this.current = {};
    const grid = el('div', { class: 'grid two' });
    for (const group of GROUPS) grid.append(this.groupCard(group));
    section.append(grid);
  },
  groupCard(group) {
    const inputs = group.inputs();
    this.current[group.id] = el('div', { class: 'current', testid: 'current-' + group.id });
    return el('form', { class: 'card', testid: 'settings-' + group.id, onsubmit: async (e) => {
      e.preventDefault();
      const results = await this.ctx.act(() => group.commands(inputs),
        [group.title]);
      if (results && results.every((r) => r.errno === 0)) {
        Object.values(inputs).forEach((input) => { input.value = ''; });
      }
    } }, el('h2', { text: group.title }), el('h3', { class: 'small muted', text: 'Now' }),
    this.current[group.id], el('div', { class: 'grid fields' }, group.fields(inputs)),
    el('div', { class: 'row end' }, el('button', { type: 'submit', class: 'btn primary',
      testid: 'save-' + group.id }, 'Save')));
  },
  commands() {
    return GROUPS.map((g) => command('amule_get', g.id));
  },
  render(results) {
    GROUPS.forEach((g, i) => {
      const box = this.current[g.id];
      const result = results[i];
      box.replaceChildren();
      if (result.errno !== 0) box.append(errorNote(result.errmsg));
      else result.records.forEach((r) => box.append(keyValueList(r, 'current-' + g.id + '-kv')));
    });
  },
};

export default view;
