'use strict';
// One process of the CUPS fault suite: each runs with a server of its own,
// and hiding libcups needs a mount namespace of its own. Loads the
// module at argv[2], makes every call once against the queue argv[3] with
// argv[4] bytes (async print, sync print, the three queries) and prints one
// JSON line.
const [modulePath, queue, size = '16'] = process.argv.slice(2);
const brindlecot = require(modulePath);

const outcome = (promise) =>
  promise.then(
    (value) => ({ value: value === undefined ? 'undefined' : value }),
    (error) => ({ error: error.message }),
  );
const sync = (call) => {
  try {
    return { value: call() };
  } catch (error) {
    return { error: error.message };
  }
};

(async () => {
  const bytes = Buffer.alloc(Number(size), 'brindlecot ');
  // The async job first: it is the one a killed cupsd interrupts.
  const report = { print: await outcome(brindlecot.PrintBufferToPrinterAsync(bytes, queue)) };
  report.printSync = brindlecot.PrintBufferToPrinter(bytes, queue);
  report.printers = sync(() => brindlecot.GetPrinters());
  report.defaultPrinter = await outcome(brindlecot.GetDefaultPrinterAsync());
  report.info = await outcome(brindlecot.GetPrinterInfoAsync(queue));
  console.log(JSON.stringify(report));
})();
