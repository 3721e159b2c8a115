// Status: the networks with connect and disconnect, the speed graph and the
// daemon's statistics as a grouped, readable list.

import { el, setText, setHidden } from '../dom.js';
import { command } from '../gateway.js';
import { labelOf, readableRecord } from '../format.js';
import { field as recordField, outcome } from '../outcome.js';
import { loadSamples } from '../speeds.js';
import { createGraph, drawGraph } from '../graph.js';
import { badge, setBadge, connectionKind, errorNote } from '../widgets.js';
import { t, key } from '../i18n.js';

const NETWORKS = [['ed2k', 'eD2k', /^_ed2k$/i], ['kad', 'Kad', /^_kad$/i]];
const GROUPS = [
  [key('stats.session'), /uptime|running|session/i],
  [key('stats.transfers'), /download(ed)? total|upload(ed)? total|total|ratio|speed/i],
  [key('stats.files'), /download|shared|file|complete/i],
  [key('stats.network'), /server|client|user|queue|connection|kad|ed2k/i],
];
const OTHER = key('stats.other');

// The group of a statistic and its label within it. Labels the daemon writes
// as a path ("Transfer / Uploads / Active Uploads") are grouped by their
// head (the daemon's words); plain ones by what they are about (ours).
function groupOf(label) {
  const parts = label.split(/\s+\/\s+/).filter(Boolean);
  if (parts.length > 1) {
    const head = parts.length > 2 ? parts.slice(0, 2) : parts.slice(0, 1);
    return [head.join(' · '), parts.slice(head.length).join(' · ')];
  }
  return [t((GROUPS.find(([, re]) => re.test(label)) || [OTHER])[0]), label];
}

const view = {
  id: 'status',
  title: key('tab.status'),
  mount(section, ctx) {
    this.ctx = ctx;
    this.networks = NETWORKS.map(([id, name, pattern]) => this.networkRow(id, name, pattern));
    this.graph = createGraph();
    // The latest figures as text, for everyone and for screen readers.
    this.graphNow = el('p', { class: 'graph-now muted small', testid: 'graph-now' });
    this.statsBox = el('div', { testid: 'statistics-list', class: 'stat-groups' });
    section.append(
      el('div', { class: 'card' }, el('h2', { text: t('status.networks') }),
        el('div', { class: 'networks' }, this.networks.map((n) => n.node))),
      el('div', { class: 'card' }, el('h2', { text: t('status.speed') }),
        el('div', { class: 'legend', 'aria-hidden': 'true' },
          el('span', { class: 'key key-down', text: t('status.legendDown') }),
          el('span', { class: 'key key-up', text: t('status.legendUp') })),
        el('div', { class: 'graph-wrap' }, this.graph), this.graphNow),
      el('div', { class: 'card' }, el('h2', { text: t('status.statistics') }), this.statsBox));
  },
  networkRow(id, name, pattern) {
    const n = { id, name, pattern, state: badge('net-state-' + id),
      text: el('span', { class: 'muted small', testid: 'status-' + id }) };
    n.connect = el('button', { type: 'button', class: 'btn small primary', testid: 'net-connect-' + id,
      onclick: (e) => this.ctx.act({ button: e.currentTarget, busyLabel: t('action.connecting'),
        commands: [command('amule_connect', id)], okText: t('net.connectingTo', { name }),
        failText: t('net.connectFailed', { name }) }) }, t('net.connect', { name }));
    n.disconnect = el('button', { type: 'button', class: 'btn small ghost',
      testid: 'net-disconnect-' + id, onclick: (e) => this.ctx.act({ button: e.currentTarget,
        busyLabel: t('action.disconnecting'), commands: [command('amule_disconnect', id)],
        okText: t('net.disconnected', { name }), failText: t('net.disconnectFailed', { name }) }) },
    t('net.disconnect', { name }));
    n.node = el('div', { class: 'network row wrap', testid: 'network-' + id },
      el('strong', { class: 'net-name', text: name }), n.state, n.text, el('span', { class: 'grow' }),
      n.connect, n.disconnect);
    return n;
  },
  commands() {
    return [command('amule_statistics')];
  },
  render([stats], { status }) {
    for (const n of this.networks) {
      const text = status ? recordField(status, n.pattern) : '';
      // Switched off in the daemon's preferences: no Connect, which could only fail.
      const off = /^\s*disabled/i.test(text);
      const kind = status ? (off ? 'neutral' : connectionKind(text)) : 'stopped';
      setBadge(n.state, kind, !status ? t('state.unknown') : off ? t('state.disabled') : t({
        connected: key('state.connected'), connecting: key('state.connecting'),
        disconnected: key('state.notConnected') }[kind]));
      setText(n.text, kind === 'connected' ? text.replace(/^connected( to)?\s*/i, '') : '');
      setHidden(n.connect, !status || kind !== 'disconnected');
      setHidden(n.disconnect, !status || off || kind === 'disconnected');
    }
    setText(this.graphNow, drawGraph(this.graph, loadSamples()));
    this.showStatistics(stats);
  },
  showStatistics(result) {
    this.statsBox.replaceChildren();
    if (result.stopped) return;
    const o = outcome(result);
    if (!o.ok) {
      this.statsBox.append(errorNote(t('status.statsFailed', { why: o.text })));
      return;
    }
    const record = readableRecord(result.records[0] || {});
    const groups = new Map(GROUPS.map(([name]) => [t(name), []]).concat([[t(OTHER), []]]));
    for (const [key, value] of Object.entries(record)) {
      const [group, label] = groupOf(labelOf(key));
      if (!groups.has(group)) groups.set(group, []);
      groups.get(group).push([label, value]);
    }
    for (const [name, rows] of groups) {
      if (!rows.length) continue;
      this.statsBox.append(el('section', { class: 'stat-group' }, el('h3', { text: name }),
        el('dl', { class: 'kv', testid: 'statistics-kv' }, rows.map(([k, v]) => el('div', { class: 'kv-row' },
          el('dt', { text: k }), el('dd', { text: v }))))));
    }
  },
};

export default view;
