// ed2k file links: finding them in pasted text, reading their hash and
// writing one for a file the daemon lists (by name, size and hash).

const LINK_START = /ed2k:\/\//gi;

// The entries of pasted text, each sent on its own: every ed2k:// begins
// an entry of its own, wherever it stands on a line (a file name may hold
// blanks, so an entry runs to the next ed2k:// or the end of the line).
// Other text on a line is an entry too, for the daemon to judge.
export function splitLinks(text) {
  const out = [];
  for (const line of String(text ?? '').split(/\r?\n/)) {
    const starts = [...line.matchAll(LINK_START)].map((m) => m.index);
    const cuts = [0, ...starts.filter((i) => i > 0), line.length];
    for (let i = 0; i + 1 < cuts.length; i++) {
      const piece = line.slice(cuts[i], cuts[i + 1]).trim();
      if (piece) out.push(piece);
    }
  }
  return out;
}

// The file hash of an ed2k file link, upper case, or '' when it has none.
export function linkHash(link) {
  const parts = String(link).split('|');
  if (!/^ed2k:\/\/$/i.test(parts[0]) || (parts[1] || '').toLowerCase() !== 'file') return '';
  const hash = (parts[4] || '').trim();
  return /^[0-9a-f]{32}$/i.test(hash) ? hash.toUpperCase() : '';
}

// The link of a file, or '' when its size or hash cannot make one. The
// name is percent-encoded, so that blanks, bars and quotes travel whole.
export function ed2kLink(name, size, hash) {
  const bytes = String(size ?? '').trim();
  const h = String(hash ?? '').trim();
  if (!name || !/^[1-9]\d{0,15}$/.test(bytes) || !/^[0-9a-f]{32}$/i.test(h)) return '';
  return 'ed2k://|file|' + encodeURIComponent(name) + '|' + bytes + '|' + h.toUpperCase() + '|/';
}
