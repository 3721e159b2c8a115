// Status: the daemon's state and statistics, and connecting to its networks.

import { el, clear, keyValueList } from '../dom.js';
import { command } from '../gateway.js';

const NETWORK_ACTIONS = [
  ['Connect', 'amule_connect', [], 'connect'],
  ['Connect eD2k', 'amule_connect', ['ed2k'], 'connect-ed2k'],
  ['Connect Kad', 'amule_connect', ['kad'], 'connect-kad'],
  ['Disconnect', 'amule_disconnect', [], 'disconnect'],
  ['Disconnect eD2k', 'amule_disconnect', ['ed2k'], 'disconnect-ed2k'],
  ['Disconnect Kad', 'amule_disconnect', ['kad'], 'disconnect-kad'],
];

const view = {
  id: 'status',
  title: 'Status',
  mount(section, ctx) {
    this.statusBox = el('div', { testid: 'status-list' });
    this.statsBox = el('div', { testid: 'statistics-list' });
    const buttons = NETWORK_ACTIONS.map(([label, name, args, id]) => el('button', {
      type: 'button', class: id.startsWith('dis') ? 'btn ghost' : 'btn',
      testid: 'net-' + id,
      onclick: () => ctx.act([command(name, ...args)], [label]),
    }, label));
    section.append(
      el('div', { class: 'card' }, el('h2', { text: 'Networks' }),
        el('div', { class: 'row wrap' }, buttons)),
      el('div', { class: 'grid two' },
        el('div', { class: 'card' }, el('h2', { text: 'Status' }), this.statusBox),
        el('div', { class: 'card' }, el('h2', { text: 'Statistics' }), this.statsBox)));
  },
  commands() {
    return [command('amule_status'), command('amule_statistics')];
  },
  render([status, stats]) {
    showRecords(this.statusBox, status, 'status-kv');
    showRecords(this.statsBox, stats, 'statistics-kv');
  },
};

export function showRecords(box, result, testid) {
  clear(box);
  if (result.errno !== 0) {
    box.append(el('p', { class: 'error-text', testid: 'command-error', text: result.errmsg }));
    return;
  }
  if (!result.records.length) box.append(el('p', { class: 'muted', text: 'Nothing reported.' }));
  result.records.forEach((r) => box.append(keyValueList(r, testid)));
}

export default view;
