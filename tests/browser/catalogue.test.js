// The message catalogues without a browser: every language has every key,
// with the same placeholders and the plural forms its language needs; every
// key the page uses exists and every key is used; no text of the page is
// written outside the catalogue.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { LANGUAGES, FALLBACK, ORDINAL_KEYS, chooseLanguage } from '../../web/js/i18n.js';
import { scanScript, scanHtml, isProse } from './text-scan.js';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const WEB = path.join(REPO, 'web');
// Words that stay as they are in every language: the gateway's own status
// words (shown only when an answer lacks them) and the networks' names.
const NOT_TRANSLATED = new Set(['Command not found', 'Execute error', 'The setting is not correct', 'Kad']);

// The contract module is generated from contract/: command words, sentences the
// clients print and column names, which the page matches but never shows.
const MACHINE_TEXTS = new Set([path.join(WEB, 'js', 'contract.js')]);

function scripts(dir = path.join(WEB, 'js')) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const file = path.join(dir, entry.name);
    if (entry.isDirectory()) return scripts(file);
    return entry.name.endsWith('.js') && !MACHINE_TEXTS.has(file) ? [file] : [];
  });
}

function placeholders(message) {
  const texts = typeof message === 'object' ? Object.values(message) : [message];
  return [...new Set(texts.flatMap((text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1])))].sort();
}

const CATALOGUES = Object.fromEntries(await Promise.all(LANGUAGES.map(async (lang) =>
  [lang, (await import('../../web/locales/' + lang + '.js')).default])));
const english = CATALOGUES[FALLBACK];
const sources = scripts().map((file) => ({ file, ...scanScript(fs.readFileSync(file, 'utf8')) }));
const html = scanHtml(fs.readFileSync(path.join(WEB, 'index.html'), 'utf8'));

test('every catalogue has the same keys, placeholders and fitting plural forms', async (t) => {
  for (const [lang, messages] of Object.entries(CATALOGUES)) {
    await t.test(lang, () => {
      const missing = Object.keys(english).filter((k) => !(k in messages));
      const extra = Object.keys(messages).filter((k) => !(k in english));
      assert.deepEqual({ missing, extra }, { missing: [], extra: [] });
      const categories = (k) => new Intl.PluralRules(lang, { type: ORDINAL_KEYS.includes(k) ? 'ordinal' : 'cardinal' })
        .resolvedOptions().pluralCategories;
      for (const [k, message] of Object.entries(messages)) {
        assert.deepEqual(placeholders(message), placeholders(english[k]), lang + ' ' + k + ': placeholders');
        if (typeof message === 'string') {
          assert.ok(message.trim() !== '' || k === 'list.comma', lang + ' ' + k + ' is empty');
          continue;
        }
        const forms = Object.keys(message);
        assert.ok(forms.includes('other'), lang + ' ' + k + ' has no "other" form');
        const wrong = forms.filter((f) => !categories(k).includes(f));
        assert.deepEqual(wrong, [], lang + ' ' + k + ': forms the language does not have');
        if (categories(k).includes('one') && !ORDINAL_KEYS.includes(k)) {
          assert.ok(forms.includes('one'), lang + ' ' + k + ' has no "one" form');
        }
      }
    });
  }
});

test('the keys the page uses exist, and every key is used', () => {
  const used = [...sources.flatMap((s) => s.keys.map((k) => ({ ...k, file: path.relative(REPO, s.file) }))),
    ...html.keys.map((k) => ({ ...k, file: 'web/index.html' }))];
  const unknown = used.filter((k) => !k.loose && !(k.key in english)).map((k) => k.file + ':' + (k.line || '') + ' ' + k.key);
  assert.deepEqual(unknown, [], 'keys missing from the catalogue');
  const seen = new Set(used.map((k) => k.key));
  assert.deepEqual(Object.keys(english).filter((k) => !seen.has(k)), [], 'keys no code uses');
});

test('no text of the page is written outside the catalogue', () => {
  const loose = sources.flatMap((s) => s.texts.filter((x) => !NOT_TRANSLATED.has(x.text))
    .map((x) => path.relative(REPO, s.file) + ':' + x.line + ' ' + JSON.stringify(x.text)));
  assert.deepEqual(loose, [], 'texts in the scripts');
  assert.deepEqual(html.texts, [], 'texts in index.html without data-i18n');
  // What the HTML shows before the script runs is the English text of its key.
  const differs = html.keys.filter((k) => english[k.key] !== k.text).map((k) => k.key + ': ' + k.text);
  assert.deepEqual(differs, [], 'index.html differs from the English catalogue');
});

// The scan itself, on small pieces of code: what it must find and what it must leave.
test('the text scan finds texts for people and leaves names alone', () => {
  const cases = [
    { code: "el('p', { text: 'No downloads yet.' })", want: ['No downloads yet.'] },
    { code: "say('Saved')", want: ['Saved'] },
    { code: "setText(node, count(n) + ' selected')", want: [' selected'] },
    { code: "node.className = 'badge ' + kind; const cls = 'btn small ' + kind;", want: [] },
    { code: 'const s = `Found ${n} files.`;', want: ['Found ', ' files.'] },
    { code: "el('button', { class: 'btn small primary', testid: 'dl-pause' }, t('dl.pause'))", want: [] },
    { code: "if (/\"quoted\" Text/.test(x)) say('Bad \"value\"');", want: ['Bad "value"'] },
    { code: "const a = x / 2; const b = y / 3; say('Half done')", want: ['Half done'] },
    { code: "command('amule_search', 'Some Words')", want: [] },
    { code: "if (doc.error === 'login required') go();", want: [] },
    { code: "const TYPES = [['Audio', key('search.audio')]];", want: [] },
    { code: "placeholder: '/share/Download'", want: [] },
    { code: "setAttr(node, 'aria-label', 'Close the list'); node.setAttribute('data-state', 'open')",
      want: ['Close the list'] },
    { code: "// Pause the download\nsay(t('dl.paused', { n: 2 }))", want: [] },
  ];
  for (const c of cases) assert.deepEqual(scanScript(c.code).texts.map((x) => x.text), c.want, c.code);
  assert.deepEqual(scanScript("t(cond ? 'dl.pause' : 'dl.resume')").keys.map((k) => k.key), ['dl.pause', 'dl.resume']);
  const page = scanHtml('<!doctype html><p data-i18n="a.b">Hello</p><button title="Close it">×</button>'
    + '<span data-i18n="c.d">One <b>two</b></span><script>var s = "Not this";</script>');
  assert.deepEqual(page.texts.map((x) => x.text), ['Close it', '<b> inside the keyed c.d', 'two']);
  assert.deepEqual(page.keys.map((k) => k.key), ['a.b', 'c.d']);
  assert.equal(isProse('favicon.svg'), false);
});

test('the language follows the browser unless the user chose one', () => {
  const cases = [
    { browser: ['de-DE', 'en'], stored: '', want: { lang: 'de', locale: 'de-DE' } },
    { browser: ['de-AT'], stored: '', want: { lang: 'de', locale: 'de-AT' } },
    { browser: ['it-IT', 'fr-CA', 'en'], stored: '', want: { lang: 'fr', locale: 'fr-CA' } },
    { browser: ['es-419'], stored: '', want: { lang: 'es', locale: 'es-419' } },
    { browser: ['pt-BR', 'ja'], stored: '', want: { lang: 'en', locale: 'en' } },
    { browser: [], stored: '', want: { lang: 'en', locale: 'en' } },
    { browser: ['de-DE'], stored: 'fr', want: { lang: 'fr', locale: 'fr' } },
    { browser: ['de-DE', 'fr-BE'], stored: 'fr', want: { lang: 'fr', locale: 'fr-BE' } },
    { browser: ['de-DE'], stored: 'xx', want: { lang: 'de', locale: 'de-DE' } },
  ];
  for (const c of cases) assert.deepEqual(chooseLanguage(c.browser, c.stored), c.want, JSON.stringify(c));
});
