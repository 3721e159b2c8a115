// Servers: the list with its figures; add, add from a URL, modify, remove
// and connect.

import { el, setText } from '../dom.js';
import { command, splitWords, InputError } from '../gateway.js';
import { field, renderList } from './common.js';

function input(testid, props = {}) {
  return el('input', { testid, ...props });
}

const view = {
  id: 'servers',
  title: 'Servers',
  mount(section, ctx) {
    this.ctx = ctx;
    this.ip = input('server-ip', { placeholder: '203.0.113.5', required: true, inputmode: 'decimal' });
    this.port = input('server-port', { type: 'number', min: 1, max: 65535, required: true,
      placeholder: '4661' });
    this.name = input('server-name', { placeholder: 'optional' });
    this.url = input('server-url', { type: 'url', required: true,
      placeholder: 'http://example.org/server.met' });
    this.items = el('div', { class: 'list', testid: 'server-list' });
    this.note = el('div');
    section.append(el('div', { class: 'card' }, el('h2', { text: 'Server list' }), this.note, this.items),
      el('div', { class: 'grid two' }, this.addCard(), this.urlCard()));
  },
  addCard() {
    return el('form', { class: 'card', testid: 'server-add-form', onsubmit: (e) => {
      e.preventDefault();
      this.add();
    } }, el('h2', { text: 'Add a server' }),
    el('div', { class: 'grid server-fields' }, field('IP address', this.ip), field('Port', this.port)),
    field('Name', this.name),
    el('div', { class: 'row end' },
      el('button', { type: 'submit', class: 'btn primary', testid: 'server-add' }, 'Add server')));
  },
  urlCard() {
    return el('form', { class: 'card', testid: 'server-url-form', onsubmit: (e) => {
      e.preventDefault();
      this.addFromUrl();
    } }, el('h2', { text: 'Add servers from a list' }),
    field('Address of a server list', this.url),
    el('div', { class: 'row end' },
      el('button', { type: 'submit', class: 'btn primary', testid: 'server-url-add' }, 'Fetch list')));
  },
  async add() {
    const ip = this.ip.value.trim();
    const port = this.port.value.trim();
    const name = this.name.value.trim();
    const result = await this.ctx.act(() => {
      if (!/^\d+$/.test(port)) throw new InputError('The port must be a number.');
      return [name ? command('amule_server_add', ip, port, name) : command('amule_server_add', ip, port)];
    }, ['Add server ' + ip + ':' + port]);
    if (result) this.name.value = '';
  },
  addFromUrl() {
    const url = this.url.value.trim();
    return this.ctx.act(() => [command('amule_server_urladd', url)], ['Add servers from ' + url]);
  },
  commands() {
    return [command('amule_show_server')];
  },
  render([result]) {
    renderList(this, result, 'The server list is empty.', (r) => (r._ip || '') + ':' + (r._port || ''));
  },
  createRow() {
    const row = el('article', { class: 'item', testid: 'server-row' });
    const p = {
      name: el('div', { class: 'item-title', testid: 'srv-name' }),
      addr: el('span', { class: 'chip soft', testid: 'srv-address' }),
      state: el('span', { class: 'chip', testid: 'srv-state' }),
      meta: el('div', { class: 'meta', testid: 'srv-meta' }),
      modify: el('form', { class: 'row wrap rename', hidden: true, testid: 'srv-modify-form' }),
      words: el('input', { class: 'grow', testid: 'srv-modify-input',
        'aria-label': 'Change to make', placeholder: 'ip:port priority high | static on | name New name' }),
    };
    p.modify.append(p.words, el('button', { type: 'submit', class: 'btn small primary',
      testid: 'srv-modify-save' }, 'Apply'), el('button', { type: 'button', class: 'btn small ghost',
      onclick: () => { p.modify.hidden = true; } }, 'Cancel'));
    p.modify.addEventListener('submit', (e) => {
      e.preventDefault();
      this.modify(row);
    });
    row.parts = p;
    row.append(el('div', { class: 'item-head' }, p.name), el('div', { class: 'chips' }, p.addr, p.state),
      p.meta, el('div', { class: 'row wrap actions' },
        el('button', { type: 'button', class: 'btn small primary', testid: 'srv-connect',
          onclick: () => this.connect(row.record) }, 'Connect'),
        el('button', { type: 'button', class: 'btn small', testid: 'srv-modify',
          onclick: () => this.openModify(row) }, 'Modify'),
        el('button', { type: 'button', class: 'btn small danger', testid: 'srv-remove',
          onclick: () => this.remove(row.record) }, 'Remove')), p.modify);
    return row;
  },
  updateRow(row, r) {
    row.record = r;
    row.dataset.address = address(r);
    setText(row.parts.name, r._server_name || address(r));
    setText(row.parts.addr, address(r));
    setText(row.parts.state, r._conn_stat || 'not connected');
    setText(row.parts.meta, ['Users ' + (r._user || '—') + (r._user_max ? ' / ' + r._user_max : ''),
      'Files ' + (r._file || '—'), 'Ping ' + (r._ping || '—'), 'Priority ' + (r._prio || '—'),
      'Failures ' + (r._fail || '0')].join(' · '));
  },
  openModify(row) {
    row.parts.modify.hidden = false;
    if (!row.parts.words.value) row.parts.words.value = address(row.record) + ' ';
    row.parts.words.focus();
  },
  modify(row) {
    const words = splitWords(row.parts.words.value);
    if (!words.length) return this.ctx.notify('Type what to change first.', 'error');
    row.parts.modify.hidden = true;
    return this.ctx.act(() => [command('amule_server_modify', ...words)],
      ['Modify ' + address(row.record)]);
  },
  connect(r) {
    return this.ctx.act(() => [command('amule_connect', address(r))], ['Connect to ' + address(r)]);
  },
  async remove(r) {
    if (!await this.ctx.confirm('Remove the server ' + address(r) + ' from the list?')) return null;
    return this.ctx.act(() => [command('amule_server_remove', address(r))],
      ['Remove server ' + address(r)]);
  },
};

function address(r) {
  return (r._ip || '') + ':' + (r._port || '');
}

export default view;
