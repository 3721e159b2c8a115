// Service: starting and stopping the download service.

import { el } from '../dom.js';
import { command } from '../gateway.js';
import { showRecords } from './status.js';

const view = {
  id: 'service',
  title: 'Service',
  mount(section, ctx) {
    this.ctx = ctx;
    this.statusBox = el('div', { testid: 'service-status' });
    section.append(el('div', { class: 'card' }, el('h2', { text: 'Download service' }),
      el('p', { class: 'muted',
        text: 'Stopping the service ends every transfer until it is started again.' }),
      el('div', { class: 'row wrap' },
        el('button', { type: 'button', class: 'btn primary', testid: 'service-start',
          onclick: () => ctx.act([command('amule_startup')], ['Start the service']) }, 'Start'),
        el('button', { type: 'button', class: 'btn danger', testid: 'service-stop',
          onclick: () => this.stop() }, 'Stop'))),
    el('div', { class: 'card' }, el('h2', { text: 'Current state' }), this.statusBox));
  },
  async stop() {
    if (!await this.ctx.confirm('Stop the download service?')) return null;
    return this.ctx.act([command('amule_shutdown')], ['Stop the service']);
  },
  commands() {
    return [command('amule_status')];
  },
  render([status]) {
    showRecords(this.statusBox, status, 'service-status-kv');
  },
};

export default view;
