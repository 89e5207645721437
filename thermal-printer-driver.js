'use strict';
// A driver for node-thermal-printer's `printer:NAME` interface, so that its
// receipts go to a named printer as one raw job through this module:
//
//   const driver = require('brindlecot/thermal-printer-driver');
//   const printer = new ThermalPrinter({ type: PrinterTypes.EPSON, interface: 'printer:Receipt', driver });
//
// node-thermal-printer calls printDirect() for execute() and raw(), and
// getPrinter() synchronously for isPrinterConnected(), reading `.status` at
// once: the printer counts as connected unless it holds 'NOT-AVAILABLE'.

const NOT_AVAILABLE = 'NOT-AVAILABLE';
const RAW_ONLY = 'RAW-ONLY';
// Words after which every job fails or waits: the printer is not available.
const UNAVAILABLE_WORDS = ['offline', 'not-accepting'];

// A printer whose jobs reach it unchanged, as a receipt printer's do: a CUPS
// raw queue (no driver), or on Windows a RAW printer with the generic
// text-only driver.
function isRawPrinter(info) {
  if (info.driverName === 'Local Raw Printer') return true;
  return String(info.datatype).toUpperCase() === 'RAW' && /^generic\s*\/\s*text only$/i.test(info.driverName);
}

// The driver over a given brindlecot module object (the package's own when
// none is given, loaded at the first call).
function createDriver(brindlecot) {
  let native = brindlecot;
  const module = () => (native ??= require('./index.js'));

  // { data, printer, type, docname, success, error }: the bytes go to the
  // printer unchanged as one job; success(id) with the spooler's job id, or
  // error(Error), is called once, later. The document name is always the
  // module's own.
  function printDirect({ data, printer, type = 'RAW', success, error } = {}) {
    const settle = (callback, value) => {
      if (typeof callback === 'function') callback(value);
    };
    let job;
    try {
      if (String(type).toUpperCase() !== 'RAW') {
        throw new Error(`only RAW jobs can be printed, not ${type}`);
      }
      // A string is sent as its UTF-8 bytes.
      const bytes = typeof data === 'string' ? Buffer.from(data) : data;
      job = module().SubmitJobAsync(bytes, printer);
    } catch (e) {
      job = Promise.reject(e);
    }
    job.then(
      ({ id }) => settle(success, id),
      (e) => settle(error, e),
    );
  }

  // { name, status, info }: status the printer's words in capitals, with
  // 'NOT-AVAILABLE' when the printer cannot be opened, says it is not
  // available or offline, or refuses jobs; info what GetPrinterInfo said, or null (and
  // error the reason) when it could not be asked.
  function getPrinter(name) {
    let info;
    try {
      info = module().GetPrinterInfo(name);
    } catch (e) {
      return { name, status: [NOT_AVAILABLE], info: null, error: e.message };
    }
    const status = info.status.map((word) => word.toUpperCase());
    if (info.status.some((word) => UNAVAILABLE_WORDS.includes(word)) && !status.includes(NOT_AVAILABLE)) {
      status.push(NOT_AVAILABLE);
    }
    return { name: info.name, status, info };
  }

  // node-thermal-printer takes the first 'RAW-ONLY' printer when the name is
  // 'auto': those whose jobs go through raw are marked so. A printer that
  // cannot be asked (gone since the list) is not marked.
  function getPrinters() {
    const brindlecot = module();
    return brindlecot.GetPrinters().map((printer) => {
      let raw = false;
      try {
        raw = isRawPrinter(brindlecot.GetPrinterInfo(printer.name));
      } catch {}
      return { name: printer.name, isDefault: printer.isDefault, attributes: raw ? [RAW_ONLY] : [] };
    });
  }

  return { printDirect, getPrinter, getPrinters };
}

module.exports = createDriver();
module.exports.createDriver = createDriver;
