// Service: starting and stopping the download service.

import { el, setText } from '../dom.js';
import { badge, setBadge, setHidden } from '../widgets.js';

const view = {
  id: 'service',
  title: 'Service',
  worksStopped: true,
  mount(section, ctx) {
    this.ctx = ctx;
    this.state = badge('service-state');
    this.statusText = el('p', { class: 'muted', testid: 'service-status' });
    this.startButton = el('button', { type: 'button', class: 'btn primary', testid: 'service-start',
      onclick: (e) => ctx.startService(e.currentTarget) }, 'Start');
    this.stopButton = el('button', { type: 'button', class: 'btn danger', testid: 'service-stop',
      onclick: (e) => this.stop(e.currentTarget) }, 'Stop');
    section.append(el('div', { class: 'card' }, el('h2', { text: 'Download service' }),
      el('div', { class: 'row wrap' }, this.state, this.statusText),
      el('p', { class: 'muted',
        text: 'Stopping the service ends every transfer until it is started again.' }),
      el('div', { class: 'row wrap' }, this.startButton, this.stopButton)));
  },
  async stop(button) {
    if (!await this.ctx.confirm('Stop the download service? Every transfer ends until it is started'
      + ' again.', 'Stop the service')) return;
    await this.ctx.stopService(button);
  },
  showAction(text) {
    if (text) setBadge(this.state, 'waiting', text);
  },
  commands() {
    return [];
  },
  render(results, { status }) {
    const stopped = this.ctx.isStopped();
    if (stopped) setBadge(this.state, 'stopped', 'Stopped');
    else if (status) setBadge(this.state, 'connected', 'Running');
    else setBadge(this.state, 'error', 'Not answering');
    setText(this.statusText, stopped ? 'Nothing downloads or uploads until it is started.'
      : (status ? 'The daemon answers.' : 'The daemon does not answer; see the message above.'));
    setHidden(this.startButton, !stopped);
    setHidden(this.stopButton, stopped);
  },
};

export default view;
