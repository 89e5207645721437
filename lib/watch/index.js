'use strict';
// WatchPrinters on the module's face and on every Spooler. The native module
// gives a watch engine (OpenPrinterWatch: observations in batches); the
// arguments, the events and the watcher itself are made here, once for
// every engine. addWatch(native) returns the exports a program sees: the
// native ones, WatchPrinters before Spooler, and no OpenPrinterWatch.
const { checkPrinters, checkOptions } = require('./arguments');
const { PrinterWatcher } = require('./watcher');

// `target` is the native module or a Spooler: its OpenPrinterWatch and its
// GetJobAsync, bound to the same settings.
function watch(target, printers, options) {
  const names = checkPrinters(printers);
  const checked = checkOptions(options);
  if (typeof target?.OpenPrinterWatch !== 'function') {
    throw Object.assign(new Error('this build of brindlecot cannot watch printers: it has no watch engine'),
      { code: 'ERR_SPOOLER' });
  }
  return new PrinterWatcher(
    (onBatch) => target.OpenPrinterWatch(names, checked, onBatch),
    (printer, id) => target.GetJobAsync(printer, id),
    checked,
  );
}

// A getter on the prototype, so that spooler.WatchPrinters may be taken off
// the object and stay bound, as its other functions do.
function addToSpooler(Spooler) {
  if (Object.getOwnPropertyDescriptor(Spooler.prototype, 'WatchPrinters')) return;
  const bound = new WeakMap();
  Object.defineProperty(Spooler.prototype, 'WatchPrinters', {
    configurable: true,
    enumerable: false,
    get() {
      const spooler = this;
      if (spooler === null || (typeof spooler !== 'object' && typeof spooler !== 'function')) return undefined;
      let fn = bound.get(spooler);
      if (!fn) {
        fn = function WatchPrinters(printers, options) {
          return watch(spooler, printers, options);
        };
        bound.set(spooler, fn);
      }
      return fn;
    },
  });
}

function addWatch(native) {
  if (typeof native.WatchPrinters === 'function') return native;
  const WatchPrinters = function WatchPrinters(printers, options) {
    return watch(native, printers, options);
  };
  const face = {};
  for (const key of Object.keys(native)) {
    if (key === 'OpenPrinterWatch') continue;
    if (key === 'Spooler') face.WatchPrinters = WatchPrinters;
    face[key] = native[key];
  }
  if (!Object.hasOwn(face, 'WatchPrinters')) face.WatchPrinters = WatchPrinters;
  if (typeof native.Spooler === 'function') addToSpooler(native.Spooler);
  return face;
}

module.exports = { addWatch };
