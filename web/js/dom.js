// DOM helpers. Text always goes in as text nodes: nothing here parses HTML.

import { labelOf } from './format.js';
import { t } from './i18n.js';

// el('div', { class: 'x', testid: 'y', onclick: fn }, 'text', childNode, ...)
export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value === null || value === undefined || value === false) continue;
    if (key === 'class') node.className = value;
    else if (key === 'testid') node.dataset.testid = value;
    else if (key === 'text') node.textContent = String(value);
    else if (key === 'value') node.value = String(value);
    else if (key === 'dataset') Object.assign(node.dataset, value);
    else if (key.startsWith('on') && typeof value === 'function') {
      node.addEventListener(key.slice(2), value);
    } else node.setAttribute(key, value === true ? '' : String(value));
  }
  append(node, children);
  return node;
}

export function append(node, children) {
  for (const child of [children].flat(Infinity)) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

export function clear(node) {
  while (node.firstChild) node.removeChild(node.firstChild);
  return node;
}

export function setText(node, text) {
  const value = text === null || text === undefined ? '' : String(text);
  if (node.textContent !== value) node.textContent = value;
}

// Hides or shows a node, touching the DOM only when that changes.
export function setHidden(node, hidden) {
  if (node.hidden !== hidden) node.hidden = hidden;
}

// Sets an attribute only when its value changes (a refresh then leaves the DOM alone).
export function setAttr(node, name, value) {
  if (node.getAttribute(name) !== value) node.setAttribute(name, value);
}

// Keeps one child per key in container, in the order of items: existing
// children are updated in place (so focus and open menus survive a refresh).
export function syncList(container, items, keyOf, create, update) {
  const existing = new Map();
  for (const child of Array.from(container.children)) {
    if (child.dataset.key !== undefined) existing.set(child.dataset.key, child);
  }
  let previous = null;
  const seen = new Set();
  for (const item of items) {
    let key = String(keyOf(item));
    while (seen.has(key)) key += '\u0001';
    seen.add(key);
    let node = existing.get(key);
    if (!node) {
      node = create(item);
      node.dataset.key = key;
    }
    update(node, item);
    const want = previous ? previous.nextSibling : container.firstChild;
    if (want !== node) container.insertBefore(node, want);
    previous = node;
  }
  for (const [key, node] of existing) if (!seen.has(key)) node.remove();
}

// A definition list of labelled fields ("_Download_speed" shows as
// "Download speed").
export function keyValueList(record, testid) {
  const list = el('dl', { class: 'kv', testid });
  for (const [key, value] of Object.entries(record || {})) {
    list.append(el('div', { class: 'kv-row' },
      el('dt', { text: labelOf(key) }), el('dd', { text: String(value).trim() })));
  }
  if (!list.children.length) list.append(el('div', { class: 'muted', text: t('details.nothing') }));
  return list;
}
