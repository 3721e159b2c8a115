// The page shell: sign-in, tabs and the address bar, the refresh loop, the
// stopped-service banner and the helpers the views share (running
// commands, messages, confirmations, details, busy buttons).

import * as gateway from './gateway.js';
import { el, setText, keyValueList, clear, append } from './dom.js';
import { outcome, isStopped } from './outcome.js';
import { say, remember, clearMessages, wireMessages, leaveView } from './messages.js';
import { showStatus } from './speeds.js';
import { whileBusy } from './widgets.js';
import { duration, readableRecord } from './format.js';
import { t, key, translatePage, formatTime, LANGUAGES, languageName, chosenLanguage, chooseAndReload } from './i18n.js';
import { wireKeys } from './keys.js';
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
// Set while this browser holds a session, so that a reload can tell an ended one.
const SIGNED_IN = 'signed-in';

const $ = (id) => document.getElementById(id);
const state = { view: null, signedIn: null, busy: false, seq: 0, stopped: false, status: null,
  serviceAction: null, problems: { gateway: '', daemon: '' }, quiet: 'first', drawn: 0, freshAt: null };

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
  for (const view of VIEWS) {
    if (view.worksStopped) continue;
    if (view.body.disabled !== stopped) view.body.disabled = stopped;
    view.stoppedNote.hidden = !stopped;
  }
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
    // The tabs were hidden when the view was chosen: its tab is brought into sight now.
    state.view?.tab.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    return;
  }
  clearMessages();
  showBanner('');
  showBanner('', 'daemon');
  state.quiet = 'first';
  setStopped(false);
  for (const dialog of document.querySelectorAll('dialog[open]')) dialog.close();
  setText($('refresh-state'), '');
  setText($('login-note'), note || '');
  $('login-note').hidden = !note;
  document.title = t('app.titleSignIn');
  $('login-user').focus();
}

// What an action was, named by its first command that changes something.
const ACTION_NAMES = { amule_download_pause: key('dl.pause'), amule_download_resume: key('dl.resume'),
  amule_download_cancel: key('dl.cancel'), amule_dl_priority: key('dl.setPriority'),
  amule_add_ed2k: key('dl.addLinks'), amule_download: key('search.download'), amule_clear_completed: key('dl.clear'),
  amule_server_add: key('servers.addTitle'), amule_server_urladd: key('action.fetchServers'),
  amule_server_remove: key('action.removeServer'), amule_server_modify: key('action.changeServer'),
  amule_connect: key('servers.connect'), amule_disconnect: key('action.disconnect'), amule_search: key('search.submit'),
  amule_shared_priority: key('dl.setPriority'), amule_shared_delete: key('shared.delete'),
  amule_filename_set: key('shared.rename'), amule_startup: key('service.startLong'),
  amule_shutdown: key('service.stopLong'), amule_set_bwlimits: key('action.saveSettings'),
  amule_set_maxconn: key('action.saveSettings'), amule_set_port: key('action.saveSettings'),
  amule_set_dir: key('action.saveSettings'), amule_set_nickname: key('action.saveSettings'),
  amule_info_dl: key('action.details'), amule_info_ul: key('action.details'), amule_info_shared: key('action.details') };
const TEXTS = {
  notRun: (what) => t('app.notRun', { what }),
  interrupted: (what) => t('app.interrupted', { what }),
  again: t('app.runAgain'),
  leave: t('app.leaveIt'),
};

function describeAction(commands) {
  const names = commands.map((c) => c.split(' ')[0]);
  const name = names.find((n) => ACTION_NAMES[n]);
  if (!name) return t('app.lastAction');
  const times = names.filter((n) => n === name).length;
  return times > 1 ? t('app.actionTimes', { action: t(ACTION_NAMES[name]), n: times }) : t(ACTION_NAMES[name]);
}

// An action whose session had ended: nothing ran. It waits, with its busy
// button, until the user has signed in again and chosen to run it or not.
function interrupted(commands) {
  if (state.pending) state.pending.resolve(null);
  const what = describeAction(commands);
  return new Promise((resolve) => {
    state.pending = { commands, resolve, what };
    showSignedIn(false, t('app.sessionEnded') + ' ' + TEXTS.notRun(what));
  });
}

function offerPending() {
  const pending = state.pending;
  if (!pending) return;
  state.pending = null;
  say(TEXTS.interrupted(pending.what), 'info', [], {
    buttons: [[TEXTS.again, async () => pending.resolve(await run(pending.commands)), 'run-again'],
      [TEXTS.leave, () => pending.resolve(null), 'leave-it']],
    onDrop: () => pending.resolve(null) });
}

// Runs commands in one gateway request. Returns the per-command results, or
// null when the request as a whole failed (which is then shown). An action
// (not a refresh) sent after the session ended is kept for after the sign-in.
async function run(commands, { refresh = false } = {}) {
  const response = await gateway.runCommands(commands);
  if (response.kind === 'login') {
    if (!refresh && state.signedIn) return interrupted(commands);
    const ended = state.signedIn || localStorage.getItem(SIGNED_IN) === '1';
    showSignedIn(false, ended ? t('app.sessionEnded') : '');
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

// An input's error beside it, read out, until the input changes.
let fieldErrors = 0;
function fieldError(input, text) {
  if (!input.dataset.errorId) {
    fieldErrors += 1;
    input.dataset.errorId = 'field-error-' + fieldErrors;
  }
  const id = input.dataset.errorId;
  let node = document.getElementById(id);
  if (!node) {
    node = el('p', { id, class: 'error-text field-error', role: 'alert', testid: 'field-error' });
    (input.closest('.field, .rename') || input).after(node);
  }
  setText(node, text);
  node.hidden = false;
  input.setAttribute('aria-invalid', 'true');
  const described = (input.getAttribute('aria-describedby') || '').split(' ').filter(Boolean);
  if (!described.includes(id)) input.setAttribute('aria-describedby', [...described, id].join(' '));
  input.focus();
  input.addEventListener('input', () => {
    node.hidden = true;
    input.removeAttribute('aria-invalid');
  }, { once: true });
}

// Builds command texts; input that cannot be sent is told, not sent: next
// to its field when it has one (and kept in the history).
function build(makeCommands) {
  try {
    return makeCommands();
  } catch (err) {
    if (!(err instanceof gateway.InputError)) throw err;
    if (err.field) {
      fieldError(err.field, err.message);
      remember(err.message);
    } else say(err.message, 'error');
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
    const why = failed && (state.stopped ? t('service.isStopped') : failed.text);
    // failText may be a function of the outcomes and the reason: it then tells which part applied.
    if (failed) say(typeof failText === 'function' ? failText(outcomes, why) : t('app.failed', { what: failText, why }), 'error');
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

// The daemon's details of one item; facts() may give what the page knows
// of it already (nodes shown above them).
async function details(title, makeCommand, button, facts) {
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
    if (facts) append(body, facts());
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

// Shows what a status answer tells (banner, header, stopped service) and
// whether the daemon could be asked.
function takeStatus(status, results = []) {
  const asked = outcome(status);
  const stopped = asked.stopped || results.some(isStopped);
  const unanswered = stopped || !asked.ok;
  setStopped(stopped);
  showBanner(!stopped && !asked.ok ? t('app.daemonUnasked', { why: asked.text }) : '',
    'daemon');
  state.status = unanswered ? null : status.records[0] || null;
  showStatus(state.status, stopped);
  return unanswered;
}

// answered: the daemon answered this refresh (its status at least), so what is shown is fresh.
function draw(view, results, seq, answered = Boolean(results)) {
  state.drawn = seq;
  view.section.classList.remove('is-loading');
  const begun = performance.now();
  view.render(results || view.commands().map(() => NO_ANSWER), { status: state.status });
  performance.measure('render:' + view.id, { start: begun, end: performance.now() });
  if (answered) state.freshAt = new Date();
  setText($('refresh-state'), freshness(state.freshAt, answered));
}

// "Updated 10:42:05" advances only with data the daemon gave; while it does not
// answer, the time of the last data and its age are shown instead.
function freshness(at, fresh) {
  if (!at) return t('app.notUpdated');
  const time = formatTime(at);
  if (fresh) return t('app.updated', { time });
  return t('app.updatedAgo', { time, age: duration(Math.round((Date.now() - at.getTime()) / 1000)) });
}

// The first refresh of a session also asks for the status alone, beside the
// view's own request: a daemon that hangs is told within one command's time,
// and a daemon that answers has its lists drawn from the first answer.
async function probe(view, seq) {
  const results = await run([gateway.command('amule_status')], { refresh: true });
  if (!results || seq !== state.seq || view !== state.view || state.drawn === seq) return;
  if (!takeStatus(results[0])) return;
  state.quiet = true;
  draw(view, null, seq, true);
}

// While the daemon cannot be asked (stopped, or hanging until each command
// times out), a refresh asks for its status alone; once it answers, the
// view's lists are read straight away.
async function refresh() {
  const view = state.view;
  if (!view || state.busy || state.signedIn === false) return;
  const quiet = state.quiet === true;
  const commands = [...(quiet ? [] : view.commands()), gateway.command('amule_status')];
  state.busy = true;
  const seq = ++state.seq;
  if (state.quiet === 'first') probe(view, seq);
  let again = false;
  try {
    const results = await run(commands, { refresh: true });
    if (!results || seq !== state.seq || view !== state.view) return;
    const status = results.pop();
    const unanswered = takeStatus(status, results);
    state.quiet = unanswered;
    again = quiet && !unanswered;
    if (!again) draw(view, unanswered ? null : results, seq);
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
  if (state.view) leaveView();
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
    // While the service is stopped a view that needs it says so, and its
    // controls are disabled (all at once, through their fieldset).
    view.body = el('fieldset', { class: 'view-body' });
    if (!view.worksStopped) {
      view.stoppedNote = el('p', { class: 'note stopped-note', role: 'status', testid: 'stopped-note',
        hidden: true, text: t('service.stoppedNote') });
      view.section.append(view.stoppedNote);
    }
    view.section.append(view.body);
    tabs.append(view.tab);
    holder.append(view.section);
    view.mount(view.body, ctx);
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
    localStorage.setItem(SIGNED_IN, '1');
    showSignedIn(true);
    selectView(viewFromHash(), false);
    refreshNow();
    offerPending();
  });
  $('logout').addEventListener('click', async () => {
    localStorage.removeItem(SIGNED_IN);
    await gateway.logout();
    if (state.pending) state.pending.resolve(null);
    state.pending = null;
    showSignedIn(false, t('login.signedOut'));
  });
}

// The language menu: the browser's choice, then each catalogue under its own name.
function wireLanguage() {
  const select = $('language');
  select.append(el('option', { value: '', text: t('lang.auto') }),
    ...LANGUAGES.map((code) => el('option', { value: code, lang: code, text: languageName(code) })));
  select.value = chosenLanguage();
  select.addEventListener('change', () => chooseAndReload(select.value));
}

// The header's height, kept in --top-height for what sticks under it (the
// bar of a list's chosen rows).
function trackHeader() {
  const top = document.querySelector('.top');
  if (!top || !window.ResizeObserver) return;
  new ResizeObserver(() => document.documentElement.style.setProperty('--top-height', top.offsetHeight + 'px'))
    .observe(top);
}

function start() {
  translatePage();
  trackHeader();
  wireLanguage();
  mountViews();
  wireTabKeys();
  wireLogin();
  wireMessages();
  wireKeys(VIEWS, { select: (view) => selectView(view), refresh: () => refreshNow(),
    current: () => state.view, signedIn: () => state.signedIn === true });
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
