// The first answers of a session and an ended session: the view is drawn
// from the first round trip, a stalled daemon still gets its banner, and an
// action sent after the session ended is offered again after the sign-in.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mockAndBrowser, newPage, signIn } from './harness.js';

const setup = mockAndBrowser();

function download(i, extra = {}) {
  return { name: 'file-' + String(i).padStart(4, '0') + '.bin', hash: i.toString(16).toUpperCase().padStart(32, '0'),
    done: '1000', size: '1000000', status: 'Downloading', priority: 'Normal', ...extra };
}

// The page's gateway traffic in order: 'sent c0' and 'answer c0' (c0: the first command).
function watchTraffic(page) {
  const events = [];
  const first = (r) => new URLSearchParams(r.postData() || '').get('c0');
  page.on('request', (r) => { if (r.url().endsWith('/cgi-bin/cmdgate')) events.push('sent ' + first(r)); });
  page.on('response', (r) => { if (r.url().endsWith('/cgi-bin/cmdgate')) events.push('answer ' + first(r.request())); });
  return events;
}

test('after a sign-in and after a reload the list comes from the first answers', async () => {
  for (let i = 1; i <= 3; i++) setup.mock.state.downloads.push(download(i));
  const page = await newPage(setup.browser);
  await page.goto(setup.mock.url + '#downloads');
  await page.getByTestId('login-form').waitFor();
  const events = watchTraffic(page);
  const figures = [];
  for (const step of ['sign-in', 'reload']) {
    events.length = 0;
    const begun = Date.now();
    if (step === 'sign-in') {
      await page.getByTestId('login-user').fill('admin');
      await page.getByTestId('login-password').fill('secret');
      await page.getByTestId('login-submit').click();
    } else await page.reload();
    await page.getByTestId('download-row').first().waitFor();
    figures.push(step + ' ' + (Date.now() - begun) + ' ms');
    // The view's own request goes out with the first one, before any answer: nothing waits for the next poll.
    const sent = events.indexOf('sent amule_show_dl');
    const answered = events.findIndex((e) => e.startsWith('answer'));
    assert.ok(sent >= 0 && sent < answered, step + ': ' + events.join(', '));
  }
  console.log('# list on screen after: ' + figures.join(', '));
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a daemon that stalls still gets its banner before the view\'s request returns', async () => {
  setup.mock.state.downloads.push(download(1));
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url + '#status', 'admin', 'secret');
  await page.getByTestId('speed-down').filter({ hasText: 'KiB/s' }).waitFor();
  setup.mock.state.unreachable = 'the daemon did not answer within 3 s.';
  setup.mock.slow.set('amule_status', 200).set('amule_show_dl', 4000);
  const events = watchTraffic(page);
  await page.goto('about:blank');
  await page.goto(setup.mock.url + '#downloads');
  await page.getByTestId('banner').filter({ hasText: 'could not be asked: The daemon did not answer' }).waitFor();
  assert.ok(!events.includes('answer amule_show_dl'), 'the banner waited for the list: ' + events.join(', '));
  assert.equal(await page.getByTestId('view-downloads').getByTestId('loading').isVisible(), false);
  await page.context().close();
});

test('an ended session is told after a reload; a first visit shows the plain sign-in', async () => {
  const page = await newPage(setup.browser);
  await page.goto(setup.mock.url);
  await page.getByTestId('login-form').waitFor();
  assert.equal(await page.getByTestId('login-note').isVisible(), false, 'a first visit speaks of no session');
  await signIn(page, setup.mock.url + '#servers', 'admin', 'secret');
  await page.getByTestId('server-row').first().waitFor();
  setup.mock.sessionValid = false;
  await page.reload();
  await page.getByTestId('login-note').filter({ hasText: 'Your session ended — sign in again' }).waitFor();
  // Signing out on purpose is not an ended session.
  await page.getByTestId('login-user').fill('admin');
  await page.getByTestId('login-password').fill('secret');
  await page.getByTestId('login-submit').click();
  await page.getByTestId('server-row').first().waitFor();
  assert.match(page.url(), /#servers$/);
  await page.getByTestId('logout').click();
  await page.getByTestId('login-note').filter({ hasText: 'You signed out.' }).waitFor();
  await page.reload();
  await page.getByTestId('login-form').waitFor();
  assert.equal(await page.getByTestId('login-note').isVisible(), false);
  await page.context().close();
});

test('an action after the session ended did not run, is told so after the sign-in and can run again', async () => {
  setup.mock.state.downloads.push(download(1), download(2));
  const page = await newPage(setup.browser);
  await signIn(page, setup.mock.url + '#downloads', 'admin', 'secret');
  const row = page.getByTestId('download-row').first();
  await row.waitFor();
  for (const choice of ['leave-it', 'run-again']) {
    setup.mock.sessionValid = false;
    await row.getByTestId('dl-pause').click();
    const note = page.getByTestId('login-note');
    await note.filter({ hasText: 'Your session ended — sign in again' }).waitFor();
    assert.match(await note.textContent(), /\(Pause\) was not sent/);
    await page.getByTestId('login-user').fill('admin');
    await page.getByTestId('login-password').fill('secret');
    await page.getByTestId('login-submit').click();
    await page.getByTestId('view-downloads').waitFor();
    await page.getByTestId('notice').filter({ hasText: 'Your session had ended, so “Pause” did not run.' }).waitFor();
    assert.deepEqual(setup.mock.commands.filter((c) => c.startsWith('amule_download_pause')), [],
      'nothing ran while the session was gone');
    await page.getByTestId(choice).click();
    if (choice === 'run-again') await page.getByTestId('notice').filter({ hasText: 'Paused file-0001.bin.' }).waitFor();
    else await page.getByTestId('dl-pause').first().and(page.locator(':enabled')).waitFor();
  }
  assert.equal(setup.mock.commands.filter((c) => c.startsWith('amule_download_pause')).length, 1);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
