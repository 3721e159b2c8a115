// Keyboard shortcuts: digits open the views, / goes to the view's filter
// (or search box), r refreshes, a goes to the link box, ? lists them all,
// with the keys of a row's box (handled by the box, see table.js).
// Keys typed into a field, or with Ctrl, Alt or Meta, are left alone.

import { el } from './dom.js';
import { t } from './i18n.js';

const TEXTS = {
  title: t('keys.title'),
  view: (n, title) => [String(n), t('keys.open', { view: t(title) })],
  list: [['/', t('keys.filter')], ['r', t('keys.refresh')], ['a', t('keys.links')],
    [t('keys.shiftClick'), t('keys.range')], [t('keys.spaceKey'), t('keys.toggle')], [t('keys.arrows'), t('keys.move')],
    [t('keys.shiftArrows'), t('keys.extend')], ['?', t('keys.help')], ['Esc', t('keys.close')]],
  close: t('dialog.close'),
};

function typing(target) {
  return target instanceof HTMLElement && (target.isContentEditable
    || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName));
}

// views: [{ id, title, section }]; act: { select(view), refresh(), current() }.
export function wireKeys(views, act) {
  const dialog = el('dialog', { class: 'modal', testid: 'keys-help', 'aria-labelledby': 'keys-title' },
    el('form', { method: 'dialog' }, el('h2', { id: 'keys-title', text: TEXTS.title }),
      el('dl', { class: 'keys' }, [...views.map((v, i) => TEXTS.view(i + 1, v.title)), ...TEXTS.list]
        .map(([key, what]) => [el('dt', {}, el('kbd', { text: key })), el('dd', { text: what })])),
      el('div', { class: 'row end' }, el('button', { value: 'close', class: 'btn' }, TEXTS.close))));
  document.body.append(dialog);
  const open = () => {
    if (!dialog.open) dialog.showModal();
  };
  const button = document.getElementById('keys-button');
  if (button) button.addEventListener('click', open);
  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.altKey || event.metaKey || event.defaultPrevented || typing(event.target)) return;
    if (!act.signedIn() || document.querySelector('dialog[open]')) return;
    const view = act.current();
    const focus = (selector) => {
      const node = view.section.querySelector(selector);
      if (node && !node.disabled) node.focus();
    };
    const digit = /^[1-9]$/.test(event.key) ? Number(event.key) : 0;
    if (digit && views[digit - 1]) {
      act.select(views[digit - 1]);
      views[digit - 1].tab.focus();
    } else if (event.key === '/') focus(view.id === 'search' ? '[data-testid="search-keywords"]' : 'input.filter');
    else if (event.key === 'r') act.refresh();
    else if (event.key === 'a' && view.id === 'downloads') focus('textarea');
    else if (event.key === '?') open();
    else return;
    event.preventDefault();
  });
}
