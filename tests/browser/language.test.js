// The page in the browser's language against the stand-in gateway: German
// texts, numbers, sizes, times and plurals; the language menu and its
// remembered choice; the daemon's own words left as it wrote them.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mockAndBrowser, newPage, signIn, openTab, VIEWS, DESKTOP } from './harness.js';
import en from '../../web/locales/en.js';
import de from '../../web/locales/de.js';

const setup = mockAndBrowser();

// 50,625,104 bytes, 30 % done; the daemon's state and priority words stay English.
function addDownloads() {
  setup.mock.state.downloads.push(
    { name: 'holiday.mkv', hash: 'AB'.repeat(16), done: '15187531', size: '50625104',
      status: 'Downloading', priority: 'High' },
    { name: 'notes.txt', hash: 'CD'.repeat(16), done: '0', size: '1000', status: 'Paused', priority: 'Low' });
}

// English texts of two words or more that German words differently: none may show in a German view.
const ENGLISH_ONLY = Object.entries(en)
  .filter(([k, v]) => typeof v === 'string' && !v.includes('{') && /\p{L}+\s+\p{L}+/u.test(v) && de[k] !== v)
  .map(([, v]) => v);

test('in German: texts, numbers, sizes, times and plurals', async () => {
  addDownloads();
  const page = await newPage(setup.browser, DESKTOP, { locale: 'de-DE' });
  await page.goto(setup.mock.url);
  await page.getByTestId('login-form').getByRole('heading', { name: 'Anmelden' }).waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'de-DE');
  assert.equal(await page.title(), 'Anmelden — Download-Manager');
  await page.getByTestId('login-user').fill('admin');
  await page.getByTestId('login-password').fill('wrong');
  await page.getByTestId('login-submit').click();
  await page.getByTestId('login-error').filter({ hasText: /^Benutzername oder Passwort ist falsch\.$/ }).waitFor();
  await signIn(page, setup.mock.url, 'admin', 'secret');
  assert.deepEqual(await page.locator('#tabs [role=tab]').allTextContents(),
    ['Status', 'Downloads', 'Uploads', 'Freigaben', 'Suche', 'Server', 'Einstellungen', 'Dienst']);
  // 1229 B/s from the daemon, with a decimal comma; the time as Germans write it.
  await page.getByTestId('speed-down').filter({ hasText: /^1,2 KiB\/s$/ }).waitFor();
  await page.getByTestId('refresh-state').filter({ hasText: /^Aktualisiert um \d{2}:\d{2}:\d{2}$/ }).waitFor();
  await page.getByTestId('net-ed2k').filter({ hasText: 'eD2k verbunden' }).waitFor();

  await openTab(page, 'downloads');
  const row = page.getByTestId('download-row').filter({ hasText: 'holiday.mkv' });
  await row.waitFor();
  assert.equal(await row.getByTestId('dl-size').textContent(), '48,3 MiB');
  assert.equal(await row.getByTestId('dl-percent').textContent(), '30\u00a0%');
  assert.equal(await row.getByTestId('dl-speed').textContent(), '10,0 KiB/s');
  assert.equal(await row.getByTestId('dl-left').textContent(), '1 Min.');
  // The daemon's state words the page knows are said in German.
  assert.equal(await row.getByTestId('dl-status').textContent(), '↓Lädt herunter');
  assert.equal(await page.getByTestId('download-row').filter({ hasText: 'notes.txt' }).getByTestId('dl-status')
    .textContent(), '‖Angehalten');
  assert.equal(await page.getByTestId('downloads-count').textContent(), '2 Downloads');
  await page.getByTestId('downloads-filter').fill('holiday');
  await page.getByTestId('downloads-count').filter({ hasText: /^1 von 2 Downloads$/ }).waitFor();
  await page.getByTestId('downloads-filter').fill('');
  // A plural in a message, and the single form.
  await page.getByTestId('dl-select-all').check();
  assert.equal(await page.getByTestId('dl-selected-count').textContent(), '2 ausgewählt');
  await page.getByTestId('dl-bulk-pause').click();
  await page.getByTestId('notice').filter({ hasText: /^Erledigt: 1 angehalten, 1 schon angehalten\.$/ }).waitFor();

  await openTab(page, 'servers');
  assert.equal(await page.getByTestId('srv-users').first().textContent(), '1.200');
  await openTab(page, 'settings');
  await page.getByTestId('set-maxconn').fill('0');
  await page.getByTestId('save-maxconn').click();
  await page.getByTestId('field-error')
    .filter({ hasText: /^Die Verbindungszahl muss eine ganze Zahl von 1 bis 10\.000 sein\.$/ }).waitFor();

  // The daemon's labels (statistics, current settings) are its words, not ours.
  for (const id of VIEWS) {
    await openTab(page, id);
    const text = await page.evaluate(() => {
      const body = document.body.cloneNode(true);
      body.querySelectorAll('[data-testid="statistics-list"], [data-testid^="current-"]').forEach((n) => n.remove());
      document.documentElement.append(body);
      const shown = body.innerText;
      body.remove();
      return shown;
    });
    const left = ENGLISH_ONLY.filter((english) => text.includes(english));
    assert.deepEqual(left, [], id + ' shows English texts');
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the language menu switches the page and is remembered', async () => {
  const page = await newPage(setup.browser, DESKTOP, { locale: 'de-DE' });
  await signIn(page, setup.mock.url + '#shared', 'admin', 'secret');
  await page.getByTestId('tab-shared').filter({ hasText: 'Freigaben' }).waitFor();
  const cases = [
    { choose: 'en', tab: 'Shared', lang: 'en', title: /— Downloads manager$/ },
    { choose: 'fr', tab: 'Partages', lang: 'fr', title: /— Gestionnaire de téléchargements$/ },
    { choose: 'es', tab: 'Compartidos', lang: 'es', title: /— Gestor de descargas$/ },
    { choose: '', tab: 'Freigaben', lang: 'de-DE', title: /— Download-Manager$/ },
  ];
  for (const c of cases) {
    await Promise.all([page.waitForEvent('load'), page.getByTestId('language').selectOption(c.choose)]);
    await page.getByTestId('tab-shared').filter({ hasText: c.tab }).waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.lang), c.lang);
    assert.match(await page.title(), c.title);
    assert.equal(await page.getByTestId('language').inputValue(), c.choose, 'the menu shows the choice');
    assert.equal(await page.getByTestId('view-shared').isVisible(), true, 'the same view after the switch');
    // Kept over a reload.
    await page.reload();
    await page.getByTestId('tab-shared').filter({ hasText: c.tab }).waitFor();
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('sizes and counts in each language', async () => {
  addDownloads();
  const cases = [
    { locale: 'en-US', size: '48.3 MiB', count: '2 downloads', users: /^1,200$/ },
    { locale: 'de-CH', size: '48.3 MiB', count: '2 Downloads', users: /^1['’]200$/ },
    { locale: 'fr-FR', size: '48,3 Mio', count: '2 téléchargements', users: /^1\u202f200$/ },
    { locale: 'es-ES', size: '48,3 MiB', count: '2 descargas', users: /^1200$/ },
  ];
  for (const c of cases) {
    const page = await newPage(setup.browser, DESKTOP, { locale: c.locale });
    await signIn(page, setup.mock.url + '#downloads', 'admin', 'secret');
    const size = page.getByTestId('download-row').filter({ hasText: 'holiday.mkv' }).getByTestId('dl-size');
    await size.waitFor();
    assert.equal(await size.textContent(), c.size, c.locale);
    assert.equal(await page.getByTestId('downloads-count').textContent(), c.count, c.locale);
    await openTab(page, 'servers');
    assert.match(await page.getByTestId('srv-users').first().textContent(), c.users, c.locale);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});
