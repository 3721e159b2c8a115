// The daemon's status in the page header (total speeds, network state, the
// page title) and the speed samples the status view draws, kept in local
// storage so that a reload keeps the graph.

import { setText } from './dom.js';
import { t, key } from './i18n.js';
import { parseSpeed, speed } from './format.js';
import { field } from './outcome.js';
import { setBadge, connectionKind } from './widgets.js';

const STORE = 'speed-samples';
const KEEP_MS = 30 * 60 * 1000;
const $ = (id) => document.getElementById(id);

export function readStatus(record) {
  return {
    down: parseSpeed(field(record, /^_download(_speed)?$/i)),
    up: parseSpeed(field(record, /^_upload(_speed)?$/i)),
    ed2k: field(record, /^_ed2k$/i),
    kad: field(record, /^_kad$/i),
    queue: field(record, /queue/i),
  };
}

export function loadSamples() {
  try {
    const list = JSON.parse(localStorage.getItem(STORE));
    return Array.isArray(list) ? list.filter((s) => Array.isArray(s) && s.length === 3) : [];
  } catch {
    return [];
  }
}

function addSample(status) {
  if (status.down === null && status.up === null) return;
  const now = Date.now();
  const samples = loadSamples().filter((s) => now - s[0] < KEEP_MS);
  samples.push([now, status.down ?? 0, status.up ?? 0]);
  try {
    localStorage.setItem(STORE, JSON.stringify(samples));
  } catch {
    // No room: the graph keeps what it had.
  }
}

const NETWORK_STATES = { connected: key('net.connected'), connecting: key('net.connecting'),
  disconnected: key('net.notConnected') };

function networkText(name, text) {
  const kind = connectionKind(text);
  return [kind, t(NETWORK_STATES[kind], { network: name })];
}

// Shows a status record (or the stopped service, or nothing known) in the header.
export function showStatus(record, stopped) {
  const bar = $('header-status');
  bar.hidden = false;
  if (stopped || !record) {
    setText($('speed-down'), '—');
    setText($('speed-up'), '—');
    setBadge($('net-ed2k'), 'stopped', stopped ? t('service.stoppedShort') : t('net.unknown', { network: 'eD2k' }));
    $('net-kad').hidden = true;
    document.title = stopped ? t('app.titleStopped') : t('app.name');
    return null;
  }
  const status = readStatus(record);
  addSample(status);
  setText($('speed-down'), speed(status.down));
  setText($('speed-up'), speed(status.up));
  setBadge($('net-ed2k'), ...networkText('eD2k', status.ed2k));
  $('net-kad').hidden = false;
  setBadge($('net-kad'), ...networkText('Kad', status.kad));
  document.title = t('app.titleSpeeds', { down: speed(status.down), up: speed(status.up) });
  return status;
}
