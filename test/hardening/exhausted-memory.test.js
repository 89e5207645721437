'use strict';
// Memory running out inside each simulated call in turn (throwNext: the call
// throws std::bad_alloc), on the paths that compose a failure text as well as
// on the one that succeeds. Whatever fired, nothing stays open, and script
// gets an Error with the exception's text: thrown by the sync function, a
// rejection of the async one, or thrown at once by the async one when the
// allocation failed on the script thread, before the job was queued.
// ClosePrinter and LocalFree are left out: they run in clean-up, and the
// system's clean-up calls cannot throw.
const test = require('node:test');
const assert = require('node:assert/strict');
const target = require('../../harness/target');

const { PrintBufferToPrinter, PrintBufferToPrinterAsync } = target.brindlecot;
const sim = target.sim;
const PRINTER = 'exhausted printer';
const data = Buffer.from('\x1b@memory\n');

const CALLS = [
  // [function, how many calls of it one job can make]
  ['MultiByteToWideChar', 2], // the name, on the script thread
  ['OpenPrinterW', 2],
  ['GetPrinterDriverW', 2],
  ['StartDocPrinterW', 1],
  ['WritePrinter', 1],
  ['EndDocPrinter', 1],
  ['FormatMessageW', 1],
  ['WideCharToMultiByte', 2],
  ['GetStringTypeW', 2],
];

// Each path's own faults are set after the injected throw, which therefore
// comes first where both fall on the same call.
const PATHS = [
  ['success', PRINTER, () => {}],
  ['unknown printer', 'no such printer', () => {}],
  ['write fails, text with wide trailing space', PRINTER, () => {
    sim.setMessage(112, 'Kein Speicherplatz\u3000\u2028\r\n');
    sim.failNext('WritePrinter', 112);
  }],
  ['end of document fails', PRINTER, () => sim.failNext('EndDocPrinter', 6)],
];

const callsOf = (fn) => [...sim.calls(), ...sim.kernelCalls()].filter((c) => c === fn).length;

async function outcome(fn) {
  try {
    const result = fn();
    if (!(result instanceof Promise)) return { value: result };
    try {
      return { value: await result, async: true };
    } catch (error) {
      return { rejected: error };
    }
  } catch (error) {
    return { thrown: error };
  }
}

test('memory exhausted in each call of a job', {
  skip: target.skipUnless('faultInjection', 'handleCount', 'callJournal'),
}, async (t) => {
  for (const [what, printer, arrange] of PATHS) {
    for (const [name, fn] of [['sync', PrintBufferToPrinter], ['async', PrintBufferToPrinterAsync]]) {
      await t.test(`${what}, ${name}`, async () => {
        let fired = 0;
        for (const [call, times] of CALLS) {
          for (let skip = 0; skip < times; skip++) {
            sim.reset();
            sim.throwNext(call, { skip });
            sim.addPrinter(PRINTER, { keep: true });
            arrange();
            const result = await outcome(() => fn(data, printer));
            const where = `${call} call ${skip + 1}`;
            assert.equal(sim.openHandles(), 0, `${where}: a printer handle was left open`);
            assert.equal(sim.openMessageBuffers(), 0, `${where}: a message buffer was left`);
            if (callsOf(call) <= skip) continue; // this path makes fewer calls
            fired++;
            const scriptThread = call === 'MultiByteToWideChar';
            const error = name === 'sync' || scriptThread ? result.thrown : result.rejected;
            assert.ok(error, `${where}: ${JSON.stringify(Object.keys(result))} instead of an error`);
            assert.equal(error.constructor, Error, where);
            assert.equal(error.message, 'std::bad_alloc', where);
          }
        }
        assert.ok(fired >= 3, `only ${fired} injections fired`);
      });
    }
  }
});
