// The declarations as a TypeScript project that compiles to CommonJS uses
// them: `import = require`, named imports, and the ES module through import().
// 'brindlecot' resolves through this package's own "exports".
import brindlecot = require('brindlecot');
import {
  GetDefaultPrinter,
  GetDefaultPrinterAsync,
  GetPrinterInfo,
  GetPrinterInfoAsync,
  GetPrinters,
  GetPrintersAsync,
  PrintBufferToPrinter,
  PrintBufferToPrinterAsync,
  type PrintData,
  type Printer,
  type PrinterInfo,
} from 'brindlecot';

type Equal<A, B> = (<T>() => T extends A ? 1 : 2) extends <T>() => T extends B ? 1 : 2 ? true : false;

// The exact types, so that a declaration that decays to `any` fails here.
const syncReturns: Equal<ReturnType<typeof PrintBufferToPrinter>, boolean> = true;
const asyncReturns: Equal<ReturnType<typeof PrintBufferToPrinterAsync>, Promise<void>> = true;
const nameIsString: Equal<Parameters<typeof PrintBufferToPrinter>[1], string> = true;
const sameThroughRequire: Equal<typeof brindlecot.PrintBufferToPrinter, typeof PrintBufferToPrinter> = true;

// The printer queries, exactly.
const listReturns: Equal<ReturnType<typeof GetPrinters>, Printer[]> = true;
const listLater: Equal<ReturnType<typeof GetPrintersAsync>, Promise<Printer[]>> = true;
const defaultReturns: Equal<ReturnType<typeof GetDefaultPrinter>, string | null> = true;
const defaultLater: Equal<ReturnType<typeof GetDefaultPrinterAsync>, Promise<string | null>> = true;
const infoReturns: Equal<ReturnType<typeof GetPrinterInfo>, PrinterInfo> = true;
const infoLater: Equal<ReturnType<typeof GetPrinterInfoAsync>, Promise<PrinterInfo>> = true;
const printerShape: Equal<Printer, { name: string; isDefault: boolean; isNetwork: boolean }> = true;
const versionOrNull: Equal<PrinterInfo['driverVersion'], number | null> = true;
const messageOrNull: Equal<PrinterInfo['message'], string | null> = true;

// Picking a printer from the list and asking what a job to it would meet.
async function pickReceiptPrinter(): Promise<string | null> {
  const printers = await GetPrintersAsync();
  const chosen = printers.find((p) => /receipt/i.test(p.name)) ?? printers.find((p) => p.isDefault);
  if (!chosen) return GetDefaultPrinterAsync();
  const info = await GetPrinterInfoAsync(chosen.name);
  const offline: boolean = info.status.includes('offline');
  const v4: boolean = info.datatype === 'XPS_PASS' && info.driverVersion === 4;
  return offline || v4 ? null : info.name;
}

const receipt = Buffer.from([0x1b, 0x40, 0x41, 0x0a, 0x1d, 0x56, 0x42, 0x00]);
const printed: boolean = PrintBufferToPrinter(receipt, 'Receipt printer');
const viaRequire: boolean = brindlecot.PrintBufferToPrinter(receipt, 'Receipt printer');

// Every typed array is data; only the bytes it covers are sent.
const views: PrintData[] = [
  receipt,
  new Uint8Array(4),
  new Uint8ClampedArray(4),
  new Int8Array(4),
  new Uint16Array(2),
  new Int16Array(2),
  new Uint32Array(1),
  new Int32Array(1),
  new Float32Array(1),
  new Float64Array(new ArrayBuffer(16), 8, 1),
  new BigUint64Array(1),
  new BigInt64Array(1),
];

async function printAll(printer: string): Promise<string[]> {
  const failures: string[] = [];
  for (const view of views) {
    try {
      const result: void = await PrintBufferToPrinterAsync(view, printer);
      void result;
    } catch (error) {
      failures.push(error instanceof Error ? error.message : String(error));
    }
  }
  const esm = await import('brindlecot');
  await esm.PrintBufferToPrinterAsync(receipt, printer);
  const viaDefault: boolean = esm.default.PrintBufferToPrinter(receipt, printer);
  const esmSame: Equal<typeof esm.PrintBufferToPrinterAsync, typeof PrintBufferToPrinterAsync> = true;
  void [viaDefault, esmSame];
  return failures;
}

void [syncReturns, asyncReturns, nameIsString, sameThroughRequire, printed, viaRequire, printAll];
void [listReturns, listLater, defaultReturns, defaultLater, infoReturns, infoLater, printerShape, versionOrNull, messageOrNull];
void pickReceiptPrinter;
