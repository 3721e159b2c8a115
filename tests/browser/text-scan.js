// Finds the page's texts that do not come from the catalogue: a small
// tokenizer for the page's JavaScript (strings, templates, regular
// expressions, comments) that reports every literal reading like words for
// people, except where the code uses it as a class, a test id, a command or
// another name that nobody reads; and the texts and attributes of the HTML
// without a data-i18n key.

// Property values that are names, not texts.
const NAME_KEYS = new Set(['class', 'testid', 'type', 'role', 'id', 'inputmode', 'enterkeyhint',
  'autocomplete', 'text-anchor', 'transform', 'viewBox', 'method', 'credentials', 'cache', 'for',
  'aria-hidden', 'aria-live', 'aria-controls', 'aria-labelledby', 'aria-describedby', 'name', 'value',
  'lang', 'dataset', 'rel', 'href', 'src', 'kind', 'col', 'dir', 'className']);
// Calls whose arguments are names, selectors, patterns or commands.
const NAME_CALLS = new Set(['command', 'import', 'querySelector', 'querySelectorAll', 'getElementById',
  'getTestId', 'getItem', 'setItem', 'removeItem', 'addEventListener', 'removeEventListener', 'add',
  'remove', 'toggle', 'contains', 'createElement', 'createElementNS', 'svgEl',
  'getAttribute', 'removeAttribute', 'hasAttribute', 'badge', 'setBadge', 'progressBar',
  'startsWith', 'endsWith', 'includes', 'split', 'replace', 'test', 'exec', 'measure', 'mark',
  'Error', 'TypeError', 'RegExp', 'matchMedia', 'closest', 'matches', 'pushState', 'replaceState',
  'Intl', 'NumberFormat', 'PluralRules', 'Collator', 'DateTimeFormat', 'get', 'has']);
// Calls that set an attribute: the name is not read, the value may be.
const ATTRIBUTE_CALLS = new Set(['setAttribute', 'setAttr']);
// Callees that take catalogue keys.
const KEY_CALLS = new Set(['t', 'key']);

export const KEY_SHAPE = /^[a-z][A-Za-z0-9]*(\.[A-Za-z][A-Za-z0-9]*)+$/;

// Reads like words for people: a capitalised word, two words in a row, a
// sentence ending, or a word with a blank before or after (a piece of a
// sentence put together with +).
export function isProse(text) {
  if (KEY_SHAPE.test(text)) return false;
  // A path, file name or address in one piece.
  if (/^\S+$/.test(text) && /[/.@]/.test(text.replace(/[.!?…:]$/, ''))) return false;
  return /(^|[^\p{L}])\p{Lu}\p{Ll}/u.test(text) || /\p{L}{2,}[ \u00a0]+\p{L}{2,}/u.test(text)
    || /\p{L}{2,}[.!?…:]\s*$/u.test(text) || /^\s+\p{L}{2,}|\p{L}{2,}\s+$/u.test(text);
}

const REGEX_BEFORE = new Set(['(', ',', '=', ':', '[', '!', '&', '|', '?', '{', '}', ';', '+', '-',
  '*', '%', '<', '>', '~', '^', '=>', 'return', 'typeof', 'case', 'do', 'else', 'in', 'of', 'new',
  'delete', 'void', 'throw', '&&', '||', '??', '===', '!==', '==', '!=']);

// The tokens of a source: { kind: 'string'|'template'|'ident'|'punct'|'regex'|'number', text, line }.
// Template literals give one 'template' token per literal part.
export function tokenize(source) {
  const tokens = [];
  let i = 0;
  let line = 1;
  const braces = []; // per open brace: true when it opened a template's ${
  const last = () => {
    for (let k = tokens.length - 1; k >= 0; k -= 1) if (tokens[k].kind !== 'template') return tokens[k];
    return null;
  };
  const readTemplate = () => {
    let text = '';
    const start = line;
    while (i < source.length) {
      const c = source[i];
      if (c === '\\') { text += source[i + 1]; i += 2; continue; }
      if (c === '`') { i += 1; tokens.push({ kind: 'template', text, line: start }); return; }
      if (c === '$' && source[i + 1] === '{') {
        tokens.push({ kind: 'template', text, line: start });
        tokens.push({ kind: 'punct', text: '(', line });
        braces.push(true);
        i += 2;
        return;
      }
      if (c === '\n') line += 1;
      text += c;
      i += 1;
    }
  };
  while (i < source.length) {
    const c = source[i];
    if (c === '\n') { line += 1; i += 1; continue; }
    if (/\s/.test(c)) { i += 1; continue; }
    if (c === '/' && source[i + 1] === '/') { while (i < source.length && source[i] !== '\n') i += 1; continue; }
    if (c === '/' && source[i + 1] === '*') {
      const end = source.indexOf('*/', i + 2);
      const stop = end < 0 ? source.length : end + 2;
      line += (source.slice(i, stop).match(/\n/g) || []).length;
      i = stop;
      continue;
    }
    if (c === '"' || c === "'") {
      let text = '';
      i += 1;
      while (i < source.length && source[i] !== c) {
        if (source[i] === '\\') { text += source[i + 1]; i += 2; } else { text += source[i]; i += 1; }
      }
      i += 1;
      tokens.push({ kind: 'string', text, line });
      continue;
    }
    if (c === '`') { i += 1; readTemplate(); continue; }
    if (c === '/') {
      const before = last();
      if (!before || (before.kind === 'punct' && REGEX_BEFORE.has(before.text))
        || (before.kind === 'ident' && REGEX_BEFORE.has(before.text))) {
        let inClass = false;
        let j = i + 1;
        while (j < source.length && (inClass || source[j] !== '/')) {
          if (source[j] === '\\') j += 1;
          else if (source[j] === '[') inClass = true;
          else if (source[j] === ']') inClass = false;
          j += 1;
        }
        j += 1;
        while (/[a-z]/.test(source[j] || '')) j += 1;
        tokens.push({ kind: 'regex', text: source.slice(i, j), line });
        i = j;
        continue;
      }
    }
    const word = /^[A-Za-z_$][\w$]*/.exec(source.slice(i, i + 64));
    if (word) { tokens.push({ kind: 'ident', text: word[0], line }); i += word[0].length; continue; }
    const num = /^\d[\d_.xXa-fA-FeE]*/.exec(source.slice(i, i + 64));
    if (num) { tokens.push({ kind: 'number', text: num[0], line }); i += num[0].length; continue; }
    const op = /^(===|!==|=>|&&|\|\||\?\?|==|!=|\.\.\.|\?\.)/.exec(source.slice(i, i + 3));
    const text = op ? op[0] : c;
    i += text.length;
    if (text === '{') braces.push(false);
    if (text === '}' && braces.length && braces[braces.length - 1]) {
      braces.pop();
      tokens.push({ kind: 'punct', text: ')', line });
      readTemplate();
      continue;
    }
    if (text === '}') braces.pop();
    tokens.push({ kind: 'punct', text, line });
  }
  return tokens;
}

// Scans one source. Returns { texts: [{ line, text }] the literals for people,
// keys: [{ line, key }] the literals given to t() or key() }.
export function scanScript(source) {
  const tokens = tokenize(source);
  const texts = [];
  const keys = [];
  const calls = []; // per open bracket: the callee name of a call, or null
  tokens.forEach((tok, n) => {
    const prev = tokens[n - 1];
    if (tok.kind === 'punct' && '([{'.includes(tok.text)) {
      const callee = tok.text === '(' && prev && prev.kind === 'ident' ? prev.text : null;
      calls.push(callee);
      return;
    }
    if (tok.kind === 'punct' && ')]}'.includes(tok.text)) {
      calls.pop();
      return;
    }
    if (tok.kind !== 'string' && tok.kind !== 'template') return;
    if (calls.some((c) => KEY_CALLS.has(c)) && KEY_SHAPE.test(tok.text)) {
      keys.push({ line: tok.line, key: tok.text });
      return;
    }
    if (KEY_SHAPE.test(tok.text)) keys.push({ line: tok.line, key: tok.text, loose: true });
    if (!isProse(tok.text)) return;
    const next = tokens[n + 1];
    if (calls.length && NAME_CALLS.has(calls[calls.length - 1])) return;
    if (calls.length && ATTRIBUTE_CALLS.has(calls[calls.length - 1]) && next && next.text === ',') return;
    // The value of a [value, key('label')] pair: what the daemon takes, shown by its label.
    const after = tokens[n + 2];
    if (next && next.text === ',' && after && KEY_CALLS.has(after.text) && tokens[n + 3]?.text === '(') return;
    if (next && next.kind === 'punct' && next.text === ':') return; // a property key itself
    // A property value: the key before the colon.
    const colon = prev && prev.kind === 'punct' && prev.text === ':' ? tokens[n - 2] : null;
    if (colon && (colon.kind === 'ident' || colon.kind === 'string') && NAME_KEYS.has(colon.text)) return;
    // A class name being put together: cls = 'badge ' + kind.
    if (prev && prev.text === '=' && /^(cls|className|classes)$/.test(tokens[n - 2]?.text)) return;
    // Compared with or given to a daemon's answer: its words, not ours.
    if (prev && prev.kind === 'punct' && ['===', '!==', '==', '!='].includes(prev.text)) return;
    if (next && next.kind === 'punct' && ['===', '!==', '==', '!='].includes(next.text)) return;
    texts.push({ line: tok.line, text: tok.text });
  });
  return { texts, keys };
}

const VOID = new Set(['meta', 'link', 'img', 'input', 'br', 'hr', 'source', 'area', 'base', 'col', 'wbr']);
const SHOWN_ATTRIBUTES = ['title', 'aria-label', 'placeholder', 'alt'];

// The HTML's texts and shown attributes without a key, and the keys it uses
// with the text it holds for them ({ key, text }, text null for attributes).
export function scanHtml(html) {
  const texts = [];
  const keys = [];
  const stack = [];
  const re = /<!--[\s\S]*?-->|<![^>]*>|<(\/?)([a-zA-Z][\w-]*)([^>]*)>|([^<]+)/g;
  let m;
  while ((m = re.exec(html)) !== null) {
    const [, closing, tag, attrText, text] = m;
    if (text !== undefined) {
      const words = text.replace(/\s+/g, ' ').trim();
      const owner = stack[stack.length - 1];
      if (!/\p{L}/u.test(words)) continue;
      if (owner && owner.key) {
        keys.push({ key: owner.key, text: words });
        owner.keyed = true;
      } else if (!owner || !['script', 'style'].includes(owner.tag)) texts.push({ text: words });
      continue;
    }
    if (!tag) continue;
    const name = tag.toLowerCase();
    if (closing) {
      while (stack.length && stack.pop().tag !== name);
      continue;
    }
    const parent = stack[stack.length - 1];
    // translatePage sets the whole text of a keyed element: a child element would be lost.
    if (parent && parent.key) texts.push({ text: '<' + name + '> inside the keyed ' + parent.key });
    const attrs = {};
    for (const a of attrText.matchAll(/([\w:-]+)(?:\s*=\s*"([^"]*)")?/g)) attrs[a[1]] = a[2] ?? '';
    for (const attr of SHOWN_ATTRIBUTES) {
      if (attrs[attr] === undefined || !/\p{L}/u.test(attrs[attr])) continue;
      const k = attrs['data-i18n-' + attr];
      if (k) keys.push({ key: k, text: attrs[attr] });
      else texts.push({ text: attrs[attr], attribute: attr });
    }
    if (!VOID.has(name) && !attrText.trim().endsWith('/')) stack.push({ tag: name, key: attrs['data-i18n'] });
  }
  return { texts, keys };
}
