// Another site served from a second port of the same loopback address (the same "site" for
// SameSite cookies), opened in the browser of a signed-in admin, tries to drive the gateway
// and the login program. Every attempt reaches the server, is refused, and changes nothing;
// the product's own page keeps working under its content security policy.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { launchBrowser, newPage, startDemo, signIn, openTab } from './harness.js';

const POLICY = "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
  + "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

let demo;
let browser;
let page; // the admin's page, signed in
let attacker; // { server, origin, pages: Map(path -> html) }
const cspReports = [];

// One page per attack, each in its own path of the attacker's server.
function attacks(target) {
  const gate = target + 'cgi-bin/cmdgate';
  const q = (command) => gate + '?c0=' + encodeURIComponent(command);
  return [
    { name: '<img> GET', html: `<img src="${q('amule_set_nickname pwned-by-img')}">` },
    { name: '<script src> GET', html: `<script src="${q('amule_set_nickname pwned-by-script')}"></script>` },
    { name: 'no-cors fetch POST', html: `<script>
        fetch(${JSON.stringify(gate)}, { method: 'POST', mode: 'no-cors', credentials: 'include',
          body: new URLSearchParams({ c0: 'amule_set_bwlimits down 77' }) });
      </script>` },
    { name: 'form POST into a frame', html: `<iframe name="sink"></iframe>
      <form method="POST" action="${gate}" target="sink">
        <input name="c0" value="amule_set_nickname pwned-by-form"></form>
      <script>document.forms[0].submit();</script>` },
    { name: 'login form POST (session fixation)', html: `<iframe name="sink"></iframe>
      <form method="POST" action="${target}cgi-bin/login" target="sink">
        <input name="user" value="admin"><input name="password" value="guess"></form>
      <script>document.forms[0].submit();</script>` },
  ];
}

function startAttacker() {
  const pages = new Map();
  const server = http.createServer((req, res) => {
    const html = pages.get(req.url);
    res.writeHead(html ? 200 : 404, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(html ? `<!doctype html><title>cute cats</title>${html}` : '');
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    server, pages, origin: `http://127.0.0.1:${server.address().port}`,
  })));
}

// The settings an attack would change, read through the admin's own page.
async function settings() {
  return page.evaluate(async () => {
    const r = await fetch('/cgi-bin/cmdgate', { method: 'POST',
      body: new URLSearchParams({ c0: 'amule_get nickname', c1: 'amule_get bwlimits' }) });
    return r.text();
  });
}

before(async () => {
  demo = await startDemo();
  browser = await launchBrowser();
  attacker = await startAttacker();
  page = await newPage(browser);
  page.on('console', (m) => { if (/Content Security Policy/i.test(m.text())) cspReports.push(m.text()); });
  await signIn(page, demo.url, demo.user, demo.password);
}, { timeout: 20 * 60 * 1000 });

after(async () => {
  await browser?.close();
  attacker?.server.close();
  await demo?.stop();
});

test('pages of another port cannot drive the gateway or the login', async () => {
  const before = await settings();
  assert.match(before, /"errno0": 0/);
  for (const attack of attacks(demo.url)) {
    const path = '/' + attack.name.replace(/\W+/g, '-');
    attacker.pages.set(path, attack.html);
    // Opened in the admin's browser, beside the admin's page: the session cookie goes along.
    const evil = await page.context().newPage();
    const sent = [];
    const answered = [];
    const ours = (r) => r.url().startsWith(demo.url + 'cgi-bin/');
    evil.on('request', (r) => { if (ours(r)) sent.push(r.url()); });
    evil.on('response', (r) => { if (ours(r)) answered.push(r.status()); });
    await evil.goto(attacker.origin + path);
    await evil.waitForLoadState('networkidle');
    await evil.close();
    assert.ok(sent.length >= 1, `${attack.name}: the browser sent nothing`);
    assert.deepEqual(answered, answered.map(() => 403), `${attack.name}: answered ${answered}`);
    assert.equal(await settings(), before, `${attack.name} changed a setting`);
  }
  // The admin is still signed in (no login was forced on the browser) and nothing changed.
  const who = await page.evaluate(async () => (await fetch('/cgi-bin/login')).text());
  assert.match(who, /"user": "admin"/);
});

test('the page cannot be framed by another site', async () => {
  attacker.pages.set('/frame', `<iframe src="${demo.url}"></iframe>`);
  const evil = await page.context().newPage();
  await evil.goto(attacker.origin + '/frame');
  await evil.waitForLoadState('networkidle');
  const framed = evil.frames().find((f) => f !== evil.mainFrame());
  const loaded = await framed.evaluate(() => !!document.querySelector('#tabs')).catch(() => false);
  await evil.close();
  assert.equal(loaded, false);
});

test('the own page works under its content security policy', async () => {
  const answer = await page.goto(demo.url);
  assert.equal(answer.headers()['content-security-policy'], POLICY);
  await page.locator('#tabs').waitFor({ state: 'visible' });
  for (const view of ['status', 'downloads', 'search', 'servers', 'settings', 'service']) {
    await openTab(page, view);
  }
  const gate = await page.evaluate(async () => {
    const r = await fetch('/cgi-bin/cmdgate', { method: 'POST', body: new URLSearchParams({ c0: 'amule_status' }) });
    return { csp: r.headers.get('content-security-policy'), status: r.status };
  });
  assert.deepEqual(gate, { csp: POLICY, status: 200 });
  assert.deepEqual(cspReports, []);
  assert.deepEqual(page.errors, []);
});
