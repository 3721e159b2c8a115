// Shared pieces of the browser tests: the browser, the product under test
// (scripts/demo on a free loopback port), the stand-in gateway and screenshots.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { before, after, beforeEach } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { createMock } from './mock-server.js';

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const SCREENSHOT_DIR = process.env.SCREENSHOT_DIR
  || path.join(REPO, 'build-demo', 'screenshots');

export const VIEWS = ['status', 'downloads', 'uploads', 'shared', 'search', 'servers', 'settings', 'service'];
export const PHONE = { width: 390, height: 844 };
export const DESKTOP = { width: 1280, height: 860 };

const CHROMIUM_ARGS = ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-quic', '--no-first-run'];

export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    args: CHROMIUM_ARGS,
  });
}

// A test file's stand-in gateway and browser: { mock, browser }, set up before its tests, the
// gateway's state reset before each, both closed at the end.
export function mockAndBrowser() {
  const setup = {};
  before(async () => {
    setup.mock = await createMock().listen();
    setup.browser = await launchBrowser();
  });
  after(async () => {
    await setup.browser?.close();
    await setup.mock?.close();
  });
  beforeEach(() => setup.mock.reset());
  return setup;
}

// A page whose uncaught errors are collected in page.errors; options go to
// the browser context (locale: the browser's language).
export async function newPage(browser, viewport = DESKTOP, options = {}) {
  const context = await browser.newContext({ viewport, deviceScaleFactor: 1,
    isMobile: viewport === PHONE, hasTouch: viewport === PHONE, ...options });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (err) => page.errors.push(err));
  page.on('console', (msg) => {
    if (msg.type() === 'error' && /Content Security Policy/i.test(msg.text())) {
      page.errors.push(new Error(msg.text()));
    }
  });
  page.on('dialog', (dialog) => {
    page.errors.push(new Error('unexpected dialog: ' + dialog.message()));
    dialog.dismiss();
  });
  page.setDefaultTimeout(15000);
  return page;
}

export async function screenshot(page, name) {
  fs.mkdirSync(SCREENSHOT_DIR, { recursive: true });
  await page.screenshot({ path: path.join(SCREENSHOT_DIR, name + '.png'), fullPage: true });
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Starts scripts/demo (in the build tree DEMO_BUILD_DIR when set) and resolves to { url, user, password, stop() } once it
// has printed its URL and Login lines.
// With DEMO_URL and DEMO_LOGIN ("user password") set, a demo that is
// already running is used instead.
export async function startDemo({ timeoutMs = 15 * 60 * 1000 } = {}) {
  if (process.env.DEMO_URL && process.env.DEMO_LOGIN) {
    const [user, password] = process.env.DEMO_LOGIN.split(' ');
    return { url: process.env.DEMO_URL, user, password, stop: async () => {}, output: () => '' };
  }
  const port = await freePort();
  const args = ['--port', String(port)];
  if (process.env.DEMO_BUILD_DIR) args.push('--build-dir', process.env.DEMO_BUILD_DIR);
  const child = spawn(path.join(REPO, 'scripts', 'demo'), args, {
    cwd: REPO, stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), 20000);
    await exited;
    clearTimeout(timer);
  };
  const ready = new Promise((resolve, reject) => {
    const found = {};
    const onData = (chunk) => {
      output += chunk;
      const url = /^URL: (\S+)\s*$/m.exec(output);
      const login = /^Login: (\S+) (\S+)\s*$/m.exec(output);
      if (url && login && !found.done) {
        found.done = true;
        resolve({ url: url[1], user: login[1], password: login[2], stop, output: () => output });
      }
    };
    child.stdout.setEncoding('utf8').on('data', onData);
    child.stderr.setEncoding('utf8').on('data', (chunk) => { output += chunk; });
    exited.then(({ code, signal }) => reject(new Error(
      'scripts/demo ended (' + (code ?? signal) + ') before it was ready:\n' + output.slice(-4000))));
    setTimeout(() => reject(new Error('scripts/demo not ready in time:\n' + output.slice(-4000))),
      timeoutMs).unref();
  });
  try {
    return await ready;
  } catch (err) {
    await stop();
    throw err;
  }
}

export async function signIn(page, url, user, password) {
  await page.goto(url);
  await page.getByTestId('login-form').waitFor();
  await page.getByTestId('login-user').fill(user);
  await page.getByTestId('login-password').fill(password);
  await page.getByTestId('login-submit').click();
  await page.locator('#tabs').waitFor({ state: 'visible' });
}

// Opens a tab and waits for the refresh that opening it starts.
export async function openTab(page, id) {
  const answered = page.waitForResponse((r) => r.url().endsWith('/cgi-bin/cmdgate'));
  await page.getByTestId('tab-' + id).click();
  await page.getByTestId('view-' + id).waitFor({ state: 'visible' });
  await answered;
}

// Opens a view while the stopped-service banner shows and checks that it draws nothing as
// data: no rows, no "empty list" note, and no client message in the view's own text.
export async function expectStoppedView(page, id) {
  await openTab(page, id);
  await page.getByTestId('service-banner').waitFor();
  const view = page.getByTestId('view-' + id);
  assert.equal(await view.locator('tbody tr').count(), 0, id + ' shows rows');
  assert.equal(await view.getByTestId('empty').count(), 0, id + ' claims an empty list');
  assert.doesNotMatch(await view.textContent(), /not running|Connection failed/, id + ' shows the message as data');
}
