// The page's texts in the user's language: one catalogue per language, the
// language chosen from the browser's list unless the user picked one (kept
// in local storage), and numbers, plurals and times written the way that
// language writes them.
//
// A message is a text with {name} placeholders, or an object of plural forms
// ({ one: '{n} file', other: '{n} files' }) chosen by the placeholder n.
// Numbers given as placeholders are written with the language's separators;
// pass figures that must stay as they are (ports, addresses) as text.

import en from '../locales/en.js';

// The languages with a catalogue (web/locales/<code>.js). English is always
// loaded, for it fills any gap; another one only when it is chosen.
export const LANGUAGES = ['en', 'de', 'fr', 'es'];
export const FALLBACK = 'en';
const LOADERS = {
  de: () => import('../locales/de.js'),
  fr: () => import('../locales/fr.js'),
  es: () => import('../locales/es.js'),
};
const STORE = 'language';

// The first of the browser's languages that has a catalogue, else English.
// The locale keeps the browser's region when it is of that language
// (de-AT formats as in Austria), so dates and numbers look as the user expects.
export function chooseLanguage(browserLanguages, stored) {
  const tags = (browserLanguages || []).filter((tag) => typeof tag === 'string' && tag);
  const base = (tag) => tag.toLowerCase().split(/[-_]/)[0];
  const lang = LANGUAGES.includes(stored) ? stored
    : (tags.map(base).find((code) => LANGUAGES.includes(code)) || FALLBACK);
  const regional = tags.find((tag) => base(tag) === lang);
  let locale = lang;
  if (regional) {
    try {
      locale = Intl.getCanonicalLocales(regional.replace('_', '-'))[0];
    } catch {
      locale = lang;
    }
  }
  return { lang, locale };
}

function storedChoice() {
  try {
    return globalThis.localStorage?.getItem(STORE) || '';
  } catch {
    return '';
  }
}

function browserLanguages() {
  const nav = globalThis.navigator;
  if (!nav) return [];
  return nav.languages && nav.languages.length ? nav.languages : [nav.language];
}

let current;
let messages;
let numbers;
let pluralRules;
let ordinalRules;

// Uses a language (and locale) from now on, once its catalogue is loaded.
export async function useLanguage(choice) {
  messages = choice.lang === FALLBACK ? en : (await LOADERS[choice.lang]()).default;
  current = choice;
  numbers = new Intl.NumberFormat(choice.locale, { maximumFractionDigits: 0 });
  pluralRules = new Intl.PluralRules(choice.locale);
  ordinalRules = new Intl.PluralRules(choice.locale, { type: 'ordinal' });
}

await useLanguage(chooseLanguage(browserLanguages(), storedChoice()));

export function language() {
  return current.lang;
}

export function locale() {
  return current.locale;
}

// The user's own choice ('' when the page follows the browser).
export function chosenLanguage() {
  return LANGUAGES.includes(storedChoice()) ? storedChoice() : '';
}

// A language's name in that language ("Deutsch", "Français"), for the menu.
export function languageName(code) {
  const name = new Intl.DisplayNames([code], { type: 'language' }).of(code);
  return name.charAt(0).toLocaleUpperCase(code) + name.slice(1);
}

// Keeps the user's choice ('' follows the browser again) and shows the page in it.
export function chooseAndReload(code) {
  try {
    if (code) localStorage.setItem(STORE, code);
    else localStorage.removeItem(STORE);
  } catch {
    // Storage blocked: the choice holds for this visit only.
  }
  location.reload();
}

function fill(text, params) {
  return text.replace(/\{(\w+)\}/g, (whole, name) => {
    if (!(name in params)) return whole;
    const value = params[name];
    return typeof value === 'number' ? numbers.format(value) : String(value ?? '');
  });
}

// Picks the plural form for n; a language's missing form falls back to "other".
function form(forms, n, rules = pluralRules) {
  const category = typeof n === 'number' && Number.isFinite(n) ? rules.select(n) : 'other';
  return forms[category] ?? forms.other;
}

// The text of a message with its placeholders filled. A key missing from the
// language's catalogue falls back to English, then to the key itself.
export function t(key, params = {}) {
  let message = messages[key] ?? en[key];
  if (message === undefined) return key;
  if (typeof message === 'object') message = form(message, params.n);
  return fill(message, params);
}

// Marks a key stored for later use (in a table), so that the catalogue check
// finds it; returns the key.
export const key = (k) => k;

// "1st", "1.", "1er": the ordinal of a whole number.
export function ordinal(n) {
  return fill(form(messages['format.ordinal'] ?? en['format.ordinal'], n, ordinalRules),
    { n });
}

// Keys whose forms follow the ordinal rules instead of the cardinal ones.
export const ORDINAL_KEYS = ['format.ordinal'];

// A whole number with the language's separators ("1,200", "1.200", "1 200").
export function formatCount(n) {
  return numbers.format(n);
}

// Formatters are costly to make and a long list asks for many: one per kind.
const formatters = new Map();
function formatter(style, digits) {
  const id = current.locale + ' ' + style + ' ' + digits;
  let f = formatters.get(id);
  if (!f) {
    f = new Intl.NumberFormat(current.locale, { style, minimumFractionDigits: digits, maximumFractionDigits: digits });
    formatters.set(id, f);
  }
  return f;
}

// A number with exactly `digits` decimals ("48.3", "48,3").
export function formatDecimal(n, digits) {
  return formatter('decimal', digits).format(n);
}

// A share from 0 to 100 as a percentage ("42%", "42 %").
export function formatPercent(pct, digits) {
  return formatter('percent', digits).format(pct / 100);
}

export function formatTime(date) {
  return date.toLocaleTimeString(current.locale);
}

// Fills the static page: data-i18n sets an element's text, data-i18n-<attribute>
// (title, aria-label, placeholder, alt) that attribute.
const ATTRIBUTES = ['title', 'aria-label', 'placeholder', 'alt'];

export function translatePage(root = document) {
  for (const node of root.querySelectorAll('[data-i18n]')) node.textContent = t(node.dataset.i18n);
  for (const attr of ATTRIBUTES) {
    for (const node of root.querySelectorAll('[data-i18n-' + attr + ']')) {
      node.setAttribute(attr, t(node.getAttribute('data-i18n-' + attr)));
    }
  }
  if (root.documentElement) root.documentElement.lang = current.locale;
}
