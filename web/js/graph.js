// The speed graph: download and upload speed over the last minutes, drawn
// as SVG with labelled axes, from the samples the refreshes kept.

import { bytes, duration } from './format.js';
import { t, formatCount } from './i18n.js';

const NS = 'http://www.w3.org/2000/svg';
const WIDE = 900;
const H = 240;
const PAD = { left: 84, right: 12, top: 12, bottom: 40 };
export const WINDOW_MS = 10 * 60 * 1000;
// The shortest window holding every sample, with its tick step (minutes).
const WINDOWS = [[2, 0.5], [5, 1], [10, 2]];
const TEXTS = {
  latest: (down, up, samples, minutes) => t('graph.summary', { down, up, samples: t('graph.samples', { n: samples }),
    minutes: formatCount(minutes) }),
  none: t('graph.noSamples'),
};

function svgEl(tag, attrs = {}, text) {
  const node = document.createElementNS(NS, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  if (text !== undefined) node.textContent = text;
  return node;
}

// A round top for the speed axis: 1, 2 or 5 times a power of two of KiB/s.
function niceMax(max) {
  let top = 1024;
  while (top < max) top *= 2;
  return top;
}

export function createGraph() {
  const svg = svgEl('svg', { viewBox: `0 0 ${WIDE} ${H}`, class: 'graph', role: 'img',
    'aria-labelledby': 'graph-title graph-desc', 'data-testid': 'speed-graph' });
  svg.append(svgEl('title', { id: 'graph-title' }, t('graph.title')),
    svgEl('desc', { id: 'graph-desc' }, t('graph.noSamples')));
  return svg;
}

// Draws samples ([time ms, download B/s, upload B/s]) ending at now.
// The drawing is as wide as its box, so that its text keeps its size on a phone.
export function drawGraph(svg, samples, now = Date.now()) {
  const W = Math.max(300, Math.min(WIDE, Math.round(svg.parentNode?.clientWidth || WIDE)));
  svg.setAttribute('viewBox', `0 0 ${W} ${H}`);
  const shown = samples.filter((s) => now - s[0] <= WINDOW_MS).sort((a, b) => a[0] - b[0]);
  while (svg.childNodes.length > 2) svg.lastChild.remove();
  const oldest = shown.length ? now - shown[0][0] : 0;
  const [minutes, step] = WINDOWS.find(([m]) => oldest <= m * 60000) || WINDOWS[WINDOWS.length - 1];
  const span = minutes * 60000;
  const top = niceMax(Math.max(1, ...shown.map((s) => Math.max(s[1], s[2]))));
  const x = (at) => PAD.left + (1 - (now - at) / span) * (W - PAD.left - PAD.right);
  const y = (v) => H - PAD.bottom - (v / top) * (H - PAD.top - PAD.bottom);
  const axes = svgEl('g', { class: 'axes' });
  for (const frac of [0, 0.5, 1]) {
    const v = top * frac;
    axes.append(svgEl('line', { x1: PAD.left, x2: W - PAD.right, y1: y(v), y2: y(v), class: 'grid-line' }),
      svgEl('text', { x: PAD.left - 6, y: y(v) + 4, 'text-anchor': 'end', class: 'tick' }, t('unit.perSecond', { size: bytes(v) })));
  }
  const tickStep = W < 500 ? step * 2 : step;
  // "now" ends at the drawing's edge, where a centred word ("jetzt") would be cut.
  for (let min = minutes; min >= 0; min -= tickStep) {
    const at = now - min * 60000;
    axes.append(svgEl('text', { x: min ? x(at) : W - 2, y: H - PAD.bottom + 16,
      'text-anchor': min ? 'middle' : 'end', class: 'tick' },
    min ? t('graph.ago', { time: duration(min * 60) }) : t('graph.now')));
  }
  axes.append(svgEl('text', { x: PAD.left + (W - PAD.left - PAD.right) / 2, y: H - 4,
    'text-anchor': 'middle', class: 'axis-label' }, t('graph.timeAxis')),
  svgEl('text', { x: 12, y: PAD.top + (H - PAD.top - PAD.bottom) / 2, class: 'axis-label',
    transform: `rotate(-90 12 ${PAD.top + (H - PAD.top - PAD.bottom) / 2})`, 'text-anchor': 'middle' },
  t('graph.speedAxis')));
  svg.append(axes);
  for (const [index, cls, name] of [[1, 'line-down', 'download'], [2, 'line-up', 'upload']]) {
    const points = shown.map((s) => x(s[0]).toFixed(1) + ',' + y(s[index]).toFixed(1)).join(' ');
    svg.append(svgEl('polyline', { points, class: 'series ' + cls, 'data-series': name,
      'data-values': shown.map((s) => s[index]).join(',') }));
    const last = shown[shown.length - 1];
    if (last) svg.append(svgEl('circle', { cx: x(last[0]), cy: y(last[index]), r: 3.5, class: 'dot ' + cls }));
  }
  svg.setAttribute('data-samples', String(shown.length));
  const last = shown[shown.length - 1];
  const text = last ? TEXTS.latest(t('unit.perSecond', { size: bytes(last[1]) }),
    t('unit.perSecond', { size: bytes(last[2]) }), shown.length, minutes) : TEXTS.none;
  svg.childNodes[1].textContent = text;
  return text;
}
