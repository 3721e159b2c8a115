// Service: starting and stopping the download service.

import { el, setText, setHidden } from '../dom.js';
import { badge, setBadge } from '../widgets.js';
import { t, key } from '../i18n.js';

const view = {
  id: 'service',
  title: key('tab.service'),
  worksStopped: true,
  mount(section, ctx) {
    this.ctx = ctx;
    this.state = badge('service-state');
    this.statusText = el('p', { class: 'muted', testid: 'service-status' });
    this.startButton = el('button', { type: 'button', class: 'btn primary', testid: 'service-start',
      onclick: (e) => ctx.startService(e.currentTarget) }, t('service.start'));
    this.stopButton = el('button', { type: 'button', class: 'btn danger', testid: 'service-stop',
      onclick: (e) => this.stop(e.currentTarget) }, t('service.stop'));
    section.append(el('div', { class: 'card' }, el('h2', { text: t('service.title') }),
      el('div', { class: 'row wrap' }, this.state, this.statusText),
      el('p', { class: 'muted',
        text: t('service.stopNote') }),
      el('div', { class: 'row wrap' }, this.startButton, this.stopButton)));
  },
  async stop(button) {
    if (!await this.ctx.confirm(t('service.stopConfirm'), t('service.stopLong'))) return;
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
    if (stopped) setBadge(this.state, 'stopped', t('service.stateStopped'));
    else if (status) setBadge(this.state, 'connected', t('service.stateRunning'));
    else setBadge(this.state, 'error', t('service.stateSilent'));
    setText(this.statusText, stopped ? t('service.noteStopped')
      : (status ? t('service.noteRunning') : t('service.noteSilent')));
    setHidden(this.startButton, !stopped);
    setHidden(this.stopButton, stopped);
  },
};

export default view;
