// Uploads: who is fetching what from us.

import { el, setText } from '../dom.js';
import { command } from '../gateway.js';
import { humanSize } from '../format.js';
import { renderList } from './common.js';

const view = {
  id: 'uploads',
  title: 'Uploads',
  mount(section, ctx) {
    this.ctx = ctx;
    this.items = el('div', { class: 'list', testid: 'upload-list' });
    this.note = el('div');
    section.append(el('div', { class: 'card' }, el('h2', { text: 'Uploads' }), this.note, this.items));
  },
  commands() {
    return [command('amule_show_ul')];
  },
  render([result]) {
    renderList(this, result, 'Nobody is downloading from you right now.', (r) => (r._client_hash || '') + '/' + (r._filename || ''));
  },
  createRow() {
    const row = el('article', { class: 'item', testid: 'upload-row' });
    row.parts = {
      name: el('div', { class: 'item-title', testid: 'ul-name' }),
      client: el('span', { class: 'chip soft', testid: 'ul-client' }),
      state: el('span', { class: 'chip', testid: 'ul-state' }),
      meta: el('div', { class: 'meta', testid: 'ul-meta' }),
    };
    row.append(el('div', { class: 'item-head' }, row.parts.name),
      el('div', { class: 'chips' }, row.parts.state, row.parts.client), row.parts.meta,
      el('div', { class: 'row wrap actions' }, el('button', {
        type: 'button', class: 'btn small ghost', testid: 'ul-details',
        onclick: () => this.ctx.details('Upload details', () =>
          command('amule_info_ul', row.record._client_hash)),
      }, 'Details')));
    return row;
  },
  updateRow(row, r) {
    row.record = r;
    setText(row.parts.name, r._filename);
    setText(row.parts.client, 'To ' + (r._client_name || r._client_hash || '?'));
    setText(row.parts.state, r._upload_state || '—');
    setText(row.parts.meta, ['Sent ' + humanSize(r._uploaded_size), 'Speed ' + (r._speed || '—'),
      'Waited ' + (r._waited_time || '—'), 'Transfer time ' + (r._xfer_time || '—')].join(' · '));
  },
};

export default view;
