// Actions on many items: the commands go in batches, a few requests at a
// time, while a line tells how far it got ("Pausing 340 of 1,002…") and a
// Stop button keeps the batches not yet sent from being sent.

import { el, setText } from './dom.js';
import { t } from './i18n.js';

export const BATCH = 100;
export const IN_FLIGHT = 2;
// verb: the key of the progress line ("Pausing {done} of {total}…").
const TEXTS = {
  progress: (verb, done, total) => t(verb, { done, total }),
  stop: t('bulk.stop'),
  stopping: t('bulk.stopping'),
};

// The progress line with its Stop button, hidden while nothing runs.
export function createProgress(testid) {
  const p = { stopped: false };
  p.text = el('span', { testid: testid + '-text' });
  p.stop = el('button', { type: 'button', class: 'btn small danger', testid: testid + '-stop',
    onclick: () => {
      p.stopped = true;
      p.stop.disabled = true;
      setText(p.stop, TEXTS.stopping);
    } }, TEXTS.stop);
  p.node = el('div', { class: 'row bulk-progress', role: 'status', testid, hidden: true }, p.text, p.stop);
  p.begin = (verb, total) => {
    Object.assign(p, { verb, total, stopped: false });
    p.stop.disabled = false;
    setText(p.stop, TEXTS.stop);
    p.show(0);
    p.node.hidden = false;
  };
  p.show = (done) => setText(p.text, TEXTS.progress(p.verb, done, p.total));
  p.end = () => { p.node.hidden = true; };
  return p;
}

// Runs the commands through run(commands) in batches. Resolves to one
// result per command, null for those not sent (stopped, or their request
// failed as a whole), and whether it was stopped.
export async function runBatches(run, commands, progress, { verb = '', batch = BATCH, inFlight = IN_FLIGHT } = {}) {
  const results = new Array(commands.length).fill(null);
  let next = 0;
  let done = 0;
  let failed = false;
  progress?.begin(verb, commands.length);
  const worker = async () => {
    while (next < commands.length && !failed && !progress?.stopped) {
      const start = next;
      next = Math.min(commands.length, next + batch);
      const answer = await run(commands.slice(start, next));
      if (!answer) {
        failed = true;
        return;
      }
      answer.forEach((r, i) => { results[start + i] = r; });
      done += answer.length;
      progress?.show(done);
    }
  };
  try {
    await Promise.all(Array.from({ length: Math.max(1, inFlight) }, worker));
  } finally {
    progress?.end();
  }
  return { results, stopped: !!progress?.stopped, failed };
}
