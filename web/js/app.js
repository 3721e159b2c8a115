// The page shell: sign-in, tabs and the address bar, the refresh loop, the
// stopped-service banner and the helpers the views share (running
// commands, messages, confirmations, details, busy buttons).

import * as gateway from './gateway.js';
import { el, setText, keyValueList, clear } from './dom.js';
import { outcome, isStopped } from './outcome.js';
import { say, clearMessages, wireMessages } from './messages.js';
import { showStatus } from './speeds.js';
import { whileBusy } from './widgets.js';
import { t, translatePage, formatTime, CATALOGUES, chosenLanguage, chooseAndReload } from './i18n.js';
import { readableRecord } from './views/common.js';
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
const state = { view: null, signedIn: null, busy: false, seq: 0, stopped: false, status: null,
  serviceAction: null, problems: { gateway: '', daemon: '' }, quiet: true };

// The banner tells what stands in the way: the gateway's failure (set by
// every answer) or a daemon that could not be asked (set only by the
// current view's refresh, so that a late answer cannot hide it).
function showBanner(text, from = 'gateway') {
  state.problems[from] = text || '';
  const shown = state.problems.gateway || state.problems.daemon;
  setText($('banner'), shown);
  $('banner').hidden = !shown;
}

function setStopped(stopped) {
  state.stopped = stopped;
  $('service-banner').hidden = !stopped || !state.signedIn;
  document.body.classList.toggle('service-stopped', stopped);
}

function showSignedIn(signedIn, note) {
  $('boot').hidden = true;
  if (state.signedIn === signedIn) return;
  state.signedIn = signedIn;
  $('login-view').hidden = signedIn;
  $('views').hidden = !signedIn;
  $('tabs-nav').hidden = !signedIn;
  $('logout').hidden = !signedIn;
  $('header-status').hidden = true;
  if (signedIn) {
    $('login-note').hidden = true;
    return;
  }
  clearMessages();
  showBanner('');
  showBanner('', 'daemon');
  state.quiet = true;
  setStopped(false);
  for (const dialog of document.querySelectorAll('dialog[open]')) dialog.close();
  setText($('refresh-state'), '');
  setText($('login-note'), note || '');
  $('login-note').hidden = !note;
  document.title = t('app.titleSignIn');
  $('login-user').focus();
}

// Runs commands in one gateway request. Returns the per-command results, or
// null when the request as a whole failed (which is then shown).
async function run(commands) {
  const response = await gateway.runCommands(commands);
  if (response.kind === 'login') {
    showSignedIn(false, state.signedIn ? t('app.sessionEnded') : '');
    return null;
  }
  showSignedIn(true);
  if (response.kind === 'error') {
    showBanner(response.message);
    return null;
  }
  showBanner('');
  if (response.results.some(isStopped)) setStopped(true);
  return response.results;
}

// Builds command texts; input that cannot be sent is told, not sent.
function build(makeCommands) {
  try {
    return makeCommands();
  } catch (err) {
    if (!(err instanceof gateway.InputError)) throw err;
    say(err.message, 'error');
    return null;
  }
}

// Runs one action and tells its outcome: okText (or okText(results)) when
// every command says so, else failText and the daemon's words. Returns { results, outcomes, ok }.
async function act({ commands, button, busyLabel, okText, failText, refresh = true }) {
  const cmds = typeof commands === 'function' ? build(commands) : commands;
  if (!cmds || !cmds.length) return null;
  return whileBusy(button, async () => {
    const results = await run(cmds);
    if (!results) return null;
    const outcomes = results.map(outcome);
    const failed = outcomes.find((o) => !o.ok);
    // Some commands answer a fixed "Failed to set …" whatever the reason: a
    // stopped service is the reason then.
    if (failed) say(t('app.failed', { what: failText, why: state.stopped ? t('service.isStopped') : failed.text }), 'error');
    else if (okText) say(typeof okText === 'function' ? okText(results) : okText, 'ok');
    if (refresh) await refreshNow();
    return { results, outcomes, ok: !failed };
  }, busyLabel);
}

function confirmAction(text, yesLabel = t('confirm.yes')) {
  const dialog = $('confirm');
  setText($('confirm-text'), text);
  setText($('confirm-yes'), yesLabel);
  dialog.returnValue = '';
  dialog.showModal();
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'yes'), { once: true });
  });
}

async function details(title, makeCommand, button) {
  const commands = build(() => [makeCommand()]);
  if (!commands) return;
  await whileBusy(button, async () => {
    const results = await run(commands);
    if (!results) return;
    const o = outcome(results[0]);
    if (!o.ok) {
      say(t('app.detailsFailed', { what: title, why: o.text }), 'error');
      return;
    }
    setText($('details-title'), title);
    const body = clear($('details-body'));
    results[0].records.forEach((r) => body.append(keyValueList(readableRecord(r), 'details-list')));
    $('details').showModal();
  });
}

// Starts or stops the service; the state seen after the answer tells what happened.
async function switchService(button, start) {
  if (state.serviceAction) return;
  const busyLabel = start ? t('service.starting') : t('service.stopping');
  state.serviceAction = start ? 'start' : 'stop';
  serviceView.showAction?.(busyLabel);
  await act({ commands: [gateway.command(start ? 'amule_startup' : 'amule_shutdown')], button, busyLabel,
    okText: '', failText: start ? t('service.startFailed') : t('service.stopFailed') });
  state.serviceAction = null;
  serviceView.showAction?.(null);
  if (start === !state.stopped) say(start ? t('service.isRunning') : t('service.isStopped'), 'ok');
  else if (start) say(t('service.didNotStart'), 'error');
}

const startService = (button) => switchService(button, true);
const stopService = (button) => switchService(button, false);

const ctx = { run, act, build, say, confirm: confirmAction, details, busy: whileBusy,
  refresh: () => refreshNow(), startService, stopService, isStopped: () => state.stopped };

// A result standing in for a listing while the daemon is stopped or cannot be
// asked (the banner says which): nothing in it, and no claim that a list is empty.
const NO_ANSWER = Object.freeze({ records: [], errno: 0, errmsg: 'OK', stopped: true });

// While the daemon cannot be asked (stopped, or hanging until each command
// times out), and on the first refresh of a session, a refresh asks for its
// status alone; once it answers, the view's lists are read straight away.
async function refresh() {
  const view = state.view;
  if (!view || state.busy || state.signedIn === false) return;
  const quiet = state.quiet;
  const commands = [...(quiet ? [] : view.commands()), gateway.command('amule_status')];
  state.busy = true;
  const seq = ++state.seq;
  let again = false;
  try {
    const results = await run(commands);
    if (!results || seq !== state.seq || view !== state.view) return;
    const status = results.pop();
    const asked = outcome(status);
    const stopped = asked.stopped || results.some(isStopped);
    // A daemon that cannot be asked for its status is not asked for empty lists either.
    const unanswered = stopped || !asked.ok;
    state.quiet = unanswered;
    setStopped(stopped);
    showBanner(!stopped && !asked.ok ? t('app.daemonUnasked', { why: asked.text }) : '',
      'daemon');
    state.status = unanswered ? null : status.records[0] || null;
    showStatus(state.status, stopped);
    again = quiet && !unanswered;
    if (again) return;
    view.section.classList.remove('is-loading');
    const begun = performance.now();
    view.render(unanswered ? view.commands().map(() => NO_ANSWER) : results, { status: state.status });
    performance.measure('render:' + view.id, { start: begun, end: performance.now() });
    setText($('refresh-state'), t('app.updated', { time: formatTime(new Date()) }));
  } finally {
    state.busy = false;
  }
  if (again) await refresh();
}

// Refreshes now, waiting for a refresh already under way.
async function refreshNow() {
  while (state.busy) await new Promise((resolve) => setTimeout(resolve, 50));
  await refresh();
}

function viewFromHash() {
  return VIEWS.find((v) => '#' + v.id === location.hash) || VIEWS[0];
}

function selectView(view, push = true) {
  if (push && location.hash !== '#' + view.id) history.pushState(null, '', '#' + view.id);
  if (state.view === view) return;
  state.view = view;
  state.seq += 1;
  for (const v of VIEWS) {
    v.section.hidden = v !== view;
    v.tab.setAttribute('aria-selected', String(v === view));
    v.tab.tabIndex = v === view ? 0 : -1;
  }
  view.tab.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  state.busy = false;
  refresh();
}

function mountViews() {
  const tabs = $('tabs');
  const holder = $('views');
  for (const view of VIEWS) {
    view.tab = el('button', { type: 'button', role: 'tab', id: 'tab-' + view.id,
      class: 'tab', testid: 'tab-' + view.id, 'aria-controls': 'view-' + view.id,
      onclick: () => selectView(view) }, t(view.title));
    view.section = el('section', { id: 'view-' + view.id, class: 'view is-loading', role: 'tabpanel',
      'aria-labelledby': 'tab-' + view.id, testid: 'view-' + view.id, hidden: true },
    el('p', { class: 'loading placeholder', testid: 'loading', text: t('app.loadingView') }));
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
    const button = event.submitter;
    const result = await whileBusy(button, () => gateway.login($('login-user').value,
      $('login-password').value), t('login.busy'));
    if (!result) return;
    if (!result.ok) {
      setText(error, result.error || t('login.wrong'));
      error.hidden = false;
      return;
    }
    $('login-password').value = '';
    showSignedIn(true);
    selectView(viewFromHash(), false);
    refreshNow();
  });
  $('logout').addEventListener('click', async () => {
    await gateway.logout();
    showSignedIn(false, t('login.signedOut'));
  });
}

// The language menu: the browser's choice, then each catalogue under its own name.
function wireLanguage() {
  const select = $('language');
  select.append(el('option', { value: '', text: t('lang.auto') }),
    ...Object.entries(CATALOGUES).map(([code, messages]) => el('option', { value: code,
      lang: code, text: messages['lang.name'] })));
  select.value = chosenLanguage();
  select.addEventListener('change', () => chooseAndReload(select.value));
}

function start() {
  translatePage();
  wireLanguage();
  mountViews();
  wireTabKeys();
  wireLogin();
  wireMessages();
  $('banner-start').addEventListener('click', (e) => startService(e.currentTarget));
  $('views').hidden = true;
  window.addEventListener('popstate', () => selectView(viewFromHash(), false));
  selectView(viewFromHash(), false);
  setInterval(() => {
    if (!document.hidden && state.signedIn) refresh();
  }, REFRESH_MS);
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden && state.signedIn) refresh();
  });
}

start();
