// Reading the daemon's figures, which arrive as free text.

function plainNumber(text) {
  const t = String(text ?? '').trim();
  return /^\d+(\.\d+)?$/.test(t) ? Number(t) : null;
}

// Share of a download done, 0 to 100, or null when it cannot be told.
// The ratio field reads like "42.5%"; failing that, done size / file size.
export function progressPercent(record) {
  const m = /^\s*(\d+(?:\.\d+)?)\s*%?\s*$/.exec(String(record._downloaded_ratio ?? ''));
  let pct = m ? Number(m[1]) : null;
  if (pct === null) {
    const done = plainNumber(record._donesize);
    const size = plainNumber(record._filesize);
    if (done !== null && size !== null && size > 0) pct = (done / size) * 100;
  }
  if (pct === null || !Number.isFinite(pct)) return null;
  return Math.min(100, Math.max(0, pct));
}

// A size for people: plain byte counts become KiB/MiB/GiB; anything else
// is shown as the daemon wrote it.
export function humanSize(text) {
  const n = plainNumber(text);
  if (n === null) return String(text ?? '').trim();
  const units = ['B', 'KiB', 'MiB', 'GiB', 'TiB'];
  let value = n;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? value + ' B' : value.toFixed(value < 10 ? 1 : 0) + ' ' + units[unit];
}

export function percentText(pct) {
  if (pct === null) return '—';
  return (pct >= 10 || pct === 0 ? pct.toFixed(0) : pct.toFixed(1)) + '%';
}

// The outcome of an editing command, in words: "OK" or what went wrong.
export function outcome(result) {
  if (result.errno !== 0) return { ok: false, text: result.errmsg };
  const status = result.records.map((r) => r._status).find((s) => s !== undefined);
  if (status === undefined) {
    const said = result.records.flatMap((r) => Object.entries(r)
      .map(([k, v]) => labelOf(k) + ': ' + v.trim()));
    const refused = result.records.some((r) => Object.keys(r).some((k) => /^_error$/i.test(k)));
    return { ok: !refused, text: said.length ? said.join('; ') : 'OK' };
  }
  if (status.trim() === 'OK') return { ok: true, text: 'OK' };
  return { ok: false, text: status.trim() };
}

// A field key for people: "_Download_speed" reads "Download speed".
export function labelOf(key) {
  const name = String(key).replace(/^_/, '').replace(/_/g, ' ').trim();
  return name === '' ? '(no label)' : name.charAt(0).toUpperCase() + name.slice(1);
}
