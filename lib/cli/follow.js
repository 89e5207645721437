'use strict';
// Follows a job until it ends or the time is up: WaitForJobAsync in short
// slices, so that each state on the way is shown. A spooler that cannot be
// reached is asked again until the time is up.

const { statusLine } = require('./show');

const SLICE_MS = 500;

// `until(promise)` settles with the promise, or rejects when the command is interrupted.
async function follow(spooler, printer, id, seconds, { onStatus = () => {}, until = (promise) => promise } = {}) {
  const deadline = Date.now() + seconds * 1000;
  let last = null;
  let unreachable = null;
  for (;;) {
    const remaining = deadline - Date.now();
    // At least one answer, however short the time.
    if (remaining <= 0 && (last || unreachable)) break;
    const timeoutMs = Math.max(1, Math.min(remaining, SLICE_MS));
    try {
      last = await until(spooler.WaitForJobAsync(printer, id, { timeoutMs, intervalMs: 250 }));
      unreachable = null;
    } catch (error) {
      if (error?.code !== 'ERR_SPOOLER_UNAVAILABLE') throw error;
      unreachable = error;
      onStatus(`job ${id}: the spooler does not answer`);
      continue;
    }
    onStatus(statusLine(last));
    if (last.done) return { ...last, timedOut: false };
  }
  if (unreachable) throw unreachable;
  return { ...last, timedOut: true };
}

module.exports = { follow };
