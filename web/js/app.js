// The page shell: sign-in, tabs, the refresh loop and the shared helpers
// (notices, confirmations, details) that the views use.

import * as gateway from './gateway.js';
import { el, setText, keyValueList, clear } from './dom.js';
import { outcome } from './format.js';
import statusView from './views/status.js';
import downloadsView from './views/downloads.js';
import uploadsView from './views/uploads.js';
import sharedView from './views/shared.js';
import searchView from './views/search.js';
import serversView from './views/servers.js';
import settingsView from './views/settings.js';
import serviceView from './views/service.js';

const VIEWS = [statusView, downloadsView, uploadsView, sharedView, searchView,
  serversView, settingsView, serviceView];
const REFRESH_MS = 5000;

const $ = (id) => document.getElementById(id);
const state = { view: null, signedIn: null, busy: false, seq: 0, timer: null };

function notify(text, kind = 'info') {
  const box = $('notices');
  const note = el('div', { class: 'notice ' + kind, role: kind === 'error' ? 'alert' : 'status',
    testid: 'notice' }, el('span', { text }),
  el('button', { type: 'button', class: 'notice-close', 'aria-label': 'Dismiss',
    onclick: () => note.remove() }, '×'));
  box.append(note);
  while (box.children.length > 4) box.firstChild.remove();
  setTimeout(() => note.remove(), kind === 'error' ? 12000 : 5000);
}

function showBanner(text) {
  const banner = $('banner');
  setText(banner, text || '');
  banner.hidden = !text;
}

function showSignedIn(signedIn) {
  if (state.signedIn === signedIn) return;
  state.signedIn = signedIn;
  $('login-view').hidden = signedIn;
  $('views').hidden = !signedIn;
  $('tabs').hidden = !signedIn;
  $('logout').hidden = !signedIn;
  if (!signedIn) {
    showBanner('');
    setText($('refresh-state'), '');
    $('login-user').focus();
  }
}

// Runs commands in one gateway request. Returns the per-command results, or
// null when the request as a whole failed (which is then shown).
async function run(commands) {
  const response = await gateway.runCommands(commands);
  if (response.kind === 'login') {
    showSignedIn(false);
    return null;
  }
  showSignedIn(true);
  if (response.kind === 'error') {
    showBanner(response.message);
    return null;
  }
  showBanner('');
  return response.results;
}

// Builds command texts; input that cannot be sent is reported, not sent.
function build(makeCommands) {
  try {
    return makeCommands();
  } catch (err) {
    if (!(err instanceof gateway.InputError)) throw err;
    notify(err.message, 'error');
    return null;
  }
}

// Runs user actions and tells the outcome of each, then refreshes.
// `commands` may be a function that builds them (input errors are then told).
async function act(commandsOrBuilder, labels = []) {
  const commands = typeof commandsOrBuilder === 'function'
    ? build(commandsOrBuilder) : commandsOrBuilder;
  if (!commands || !commands.length) return null;
  const results = await run(commands);
  if (results) {
    results.forEach((result, i) => {
      const { ok, text } = outcome(result);
      const label = labels[i] || commands[i];
      notify(label + ': ' + text, ok ? 'ok' : 'error');
    });
  }
  refresh();
  return results;
}

function confirmAction(text) {
  const dialog = $('confirm');
  setText($('confirm-text'), text);
  dialog.returnValue = '';
  dialog.showModal();
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'yes'), { once: true });
  });
}

function showDetails(title, records) {
  setText($('details-title'), title);
  const body = clear($('details-body'));
  if (!records.length) body.append(el('p', { class: 'muted', text: 'Nothing reported.' }));
  records.forEach((r) => body.append(keyValueList(r, 'details-list')));
  $('details').showModal();
}

async function details(title, makeCommand) {
  const commands = build(() => [makeCommand()]);
  if (!commands) return;
  const results = await run(commands);
  if (!results) return;
  if (results[0].errno !== 0) notify(title + ': ' + results[0].errmsg, 'error');
  else showDetails(title, results[0].records);
}

const ctx = { run, act, build, notify, confirm: confirmAction, details, refresh: () => refresh() };

async function refresh() {
  const view = state.view;
  if (!view || state.busy) return;
  const commands = view.commands();
  if (!commands.length) return;
  state.busy = true;
  const seq = ++state.seq;
  try {
    const results = await run(commands);
    if (results && seq === state.seq && view === state.view) {
      view.render(results);
      setText($('refresh-state'), 'Updated ' + new Date().toLocaleTimeString());
    }
  } finally {
    state.busy = false;
  }
}

function selectView(view) {
  state.view = view;
  state.seq += 1;
  for (const v of VIEWS) {
    v.section.hidden = v !== view;
    v.tab.setAttribute('aria-selected', String(v === view));
    v.tab.tabIndex = v === view ? 0 : -1;
  }
  view.tab.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  if (location.hash !== '#' + view.id) history.replaceState(null, '', '#' + view.id);
  state.busy = false;
  refresh();
}

function mountViews() {
  const tabs = $('tabs');
  const holder = $('views');
  for (const view of VIEWS) {
    view.tab = el('button', { type: 'button', role: 'tab', id: 'tab-' + view.id,
      class: 'tab', testid: 'tab-' + view.id, onclick: () => selectView(view) }, view.title);
    view.section = el('section', { id: 'view-' + view.id, class: 'view', role: 'tabpanel',
      'aria-labelledby': 'tab-' + view.id, testid: 'view-' + view.id, hidden: true });
    tabs.append(view.tab);
    holder.append(view.section);
    view.mount(view.section, ctx);
  }
}

// Left and right arrows move between the tabs.
function wireTabKeys() {
  $('tabs').addEventListener('keydown', (event) => {
    const step = { ArrowRight: 1, ArrowLeft: -1 }[event.key];
    if (!step) return;
    const at = VIEWS.indexOf(state.view);
    const next = VIEWS[(at + step + VIEWS.length) % VIEWS.length];
    selectView(next);
    next.tab.focus();
    event.preventDefault();
  });
}

function wireLogin() {
  $('login-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const error = $('login-error');
    error.hidden = true;
    const result = await gateway.login($('login-user').value, $('login-password').value);
    if (!result.ok) {
      setText(error, result.error || 'The user name or password is not correct.');
      error.hidden = false;
      return;
    }
    $('login-password').value = '';
    showSignedIn(true);
    refresh();
  });
  $('logout').addEventListener('click', async () => {
    await gateway.logout();
    showSignedIn(false);
  });
}

function start() {
  mountViews();
  wireTabKeys();
  wireLogin();
  $('views').hidden = true;
  const wanted = VIEWS.find((v) => '#' + v.id === location.hash) || VIEWS[0];
  selectView(wanted);
  state.timer = setInterval(() => {
    if (!document.hidden && state.signedIn) refresh();
  }, REFRESH_MS);
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden && state.signedIn) refresh();
  });
}

start();
