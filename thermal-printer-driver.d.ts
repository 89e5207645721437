import type * as brindlecot from './index.js';

declare namespace thermalPrinterDriver {
  /** What node-thermal-printer passes to printDirect(). */
  interface PrintDirectOptions {
    /** The bytes to print; a string is sent as its UTF-8 bytes. */
    data: brindlecot.PrintData | string;
    printer: string;
    /** Only "RAW" is printed; any other type fails through `error`. */
    type?: string;
    /** Ignored: the job's document name is always the module's own. */
    docname?: string | false;
    /** Called once the spooler has the job, with the spooler's job id. */
    success?: (jobId: number) => void;
    /** Called with the module's Error (and its `code`) when the job fails. */
    error?: (error: Error) => void;
  }

  /** What getPrinter() answers. */
  interface DriverPrinter {
    name: string;
    /**
     * The printer's status words in capitals, with "NOT-AVAILABLE" when it
     * cannot be opened, says it is not available or offline, or refuses
     * jobs.
     */
    status: string[];
    /** What GetPrinterInfo said; null when the printer could not be asked. */
    info: brindlecot.PrinterInfo | null;
    /** Why it could not be asked. */
    error?: string;
  }

  interface ThermalPrinterDriver {
    printDirect(options: PrintDirectOptions): void;
    getPrinter(name: string): DriverPrinter;
    /**
     * Every printer; attributes holds "RAW-ONLY" for those whose jobs go
     * through raw (a CUPS raw queue; on Windows a RAW printer with the
     * generic text-only driver), which `interface: 'printer:auto'` picks.
     */
    getPrinters(): { name: string; isDefault: boolean; attributes: string[] }[];
  }
}

/**
 * A driver for node-thermal-printer's `printer:NAME` interface:
 * `new ThermalPrinter({ type, interface: 'printer:Receipt', driver })`.
 */
declare const thermalPrinterDriver: thermalPrinterDriver.ThermalPrinterDriver & {
  /** The same driver over another loaded copy of the module. */
  createDriver(module?: typeof brindlecot): thermalPrinterDriver.ThermalPrinterDriver;
};

export = thermalPrinterDriver;
