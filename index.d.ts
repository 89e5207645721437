/// <reference types="node" />

/**
 * `Float16Array` where the TypeScript library in use declares it (ES2025, or
 * `esnext`), and nothing where it does not, so that these declarations
 * compile with older libraries and `@types/node` too.
 */
type Float16ArrayWhereDeclared = typeof globalThis extends {
  Float16Array: { prototype: infer View };
}
  ? View
  : never;

/**
 * The data the print functions take: a Buffer or any other typed array.
 *
 * Exactly the bytes the view covers are sent (from its `byteOffset`, for its
 * `byteLength`), whatever its element type (`Float16Array` included, where
 * the host has it); nothing is converted or added. A `DataView`, a bare
 * `ArrayBuffer`, an array of numbers or a string are refused.
 */
export type PrintData =
  | Buffer
  | Uint8Array
  | Uint8ClampedArray
  | Int8Array
  | Uint16Array
  | Int16Array
  | Uint32Array
  | Int32Array
  | Float32Array
  | Float64Array
  | BigUint64Array
  | BigInt64Array
  | Float16ArrayWhereDeclared;

/**
 * Sends the bytes of `buff`, unchanged, to the printer `printername` as one
 * print job, and waits on the calling thread until the spooler has taken it.
 * The job is a document named "Raw print document" of data type "RAW"
 * ("XPS_PASS" for a printer with a version-4 driver) on Windows, of format
 * "application/vnd.cups-raw" on Linux (CUPS), so the printer receives the
 * bytes as they are: ESC/POS, ZPL, EPL, PCL, PostScript, ...
 *
 * The argument errors below are thrown before the spooler is asked anything.
 *
 * @param buff The bytes to print; at least one.
 * @param printername The printer's name as Windows shows it, or the CUPS
 *   queue name on Linux. Not empty, no NUL characters.
 * @returns `true` when the spooler accepted the whole job: the printer was
 *   opened, the document started, every byte written and the document ended.
 *   That is not a promise that paper came out: the printer may still be
 *   offline, out of paper or refuse the data. `false` when any of those steps
 *   failed (no such printer, access denied, a port that fails, ...); use
 *   {@link PrintBufferToPrinterAsync} to learn why.
 * @throws {TypeError} "Expected (Buffer, string)" when there are fewer than
 *   two arguments, `buff` is not a Buffer or typed array, or `printername` is
 *   not a string primitive.
 * @throws {Error} "buff parameter cannot be zero-length" when `buff` holds no
 *   bytes.
 * @throws {Error} "printername parameter cannot be blank" when `printername`
 *   is the empty string.
 * @throws {Error} "printername parameter cannot contain NUL characters" when
 *   `printername` contains "\0" (the spooler would otherwise print to the
 *   printer named by the part before it).
 * @throws {Error} "Failed to convert printer name to UTF-16" when Windows
 *   cannot convert the name.
 */
export declare function PrintBufferToPrinter(buff: PrintData, printername: string): boolean;

/**
 * Copies the bytes of `buff`, sends the copy unchanged to the printer
 * `printername` as one print job on a thread of the host's worker pool
 * (libuv's, shared with fs and crypto), and settles the returned promise on
 * the calling thread. `buff` may be changed or reused as soon as this returns.
 * The job is the same as {@link PrintBufferToPrinter}'s.
 *
 * Argument errors are thrown at once, as by {@link PrintBufferToPrinter}; no
 * promise is returned then.
 *
 * If the calling worker thread is terminated while its job is in flight, the
 * worker's teardown waits for the job to finish; the promise is never
 * settled, and nothing leaks or crashes.
 *
 * @param buff The bytes to print; at least one.
 * @param printername The printer's name as Windows shows it, or the CUPS
 *   queue name on Linux. Not empty, no NUL characters.
 * @returns A promise fulfilled with `undefined` when the spooler accepted the
 *   whole job (not a promise that paper came out), or rejected with a plain
 *   `Error` (no `code`) whose message says what failed:
 *   - "OpenPrinterW failed: <text>": no printer of that name, access denied, ...
 *   - "StartDocPrinterW failed: <text>": the spooler refused to start the job.
 *   - "WritePrinter failed: <text>": the bytes could not be written.
 *   - "EndDocPrinter failed: <text>": the spooler did not complete the job
 *     (a port that fails, for instance); the job has not printed.
 *   - "WritePrinter wrote fewer bytes than requested".
 *   - "Print buffer exceeds Windows spooler size limits": more than
 *     4 GiB − 1 bytes.
 *
 *   `<text>` is Windows' own description of the error, such as "The printer
 *   name is invalid.", or "Windows printer error N" (N the error code) when
 *   Windows has no text for it.
 *
 *   On Linux the message names the failed libcups call and gives libcups'
 *   text ("cupsGetNamedDest failed: The printer or class does not exist.",
 *   "httpConnect2 failed: ..." when no CUPS server answers,
 *   "cupsCreateDestJob failed: ..." when the queue refuses the job, ...), or
 *   is "CUPS is not available: <text>" when libcups cannot be loaded.
 * @throws {TypeError} "Expected (Buffer, string)", as {@link PrintBufferToPrinter}.
 * @throws {Error} "buff parameter cannot be zero-length",
 *   "printername parameter cannot be blank",
 *   "printername parameter cannot contain NUL characters" or
 *   "Failed to convert printer name to UTF-16", as {@link PrintBufferToPrinter}.
 */
export declare function PrintBufferToPrinterAsync(buff: PrintData, printername: string): Promise<void>;

/** A printer as the spooler lists it. */
export interface Printer {
  /** The name to print to: pass it to the print functions as it is. */
  name: string;
  /** Whether it is the user's default printer. */
  isDefault: boolean;
  /** Whether it is a connection to a printer shared by another machine. */
  isNetwork: boolean;
}

/** What the spooler says about one printer. */
export interface PrinterInfo {
  /** The name as the spooler spells it. */
  name: string;
  driverName: string;
  /**
   * The driver's version number (3 for most drivers, 4 for version-4
   * drivers); `null` where the spooler does not say.
   */
  driverVersion: number | null;
  /**
   * The data type a print job to this printer uses now: on Windows "RAW", or
   * "XPS_PASS" for a version-4 driver, which would otherwise take the bytes
   * for an XPS document and print nothing; on CUPS always
   * "application/vnd.cups-raw".
   */
  datatype: string;
  portName: string;
  isNetwork: boolean;
  isDefault: boolean;
  /**
   * What the printer reports, one word each, empty when all is well:
   * "paused", "error", "paper-jam", "paper-out", "offline", "busy",
   * "printing", "not-available", "toner-low", "door-open", ... (on Windows
   * each set `PRINTER_STATUS_*` bit in lower case with hyphens, in bit order;
   * a printer set to work offline adds "offline"; on CUPS a stopped queue
   * reads "paused", one that refuses jobs "not-accepting", and the state
   * reasons their keyword, media-empty as "paper-out" and media-jam as
   * "paper-jam").
   */
  status: string[];
  /** The number of jobs in its queue. */
  jobs: number;
}

/**
 * Every printer the spooler knows, local ones and connections, in the
 * spooler's order. Runs on the calling thread; prefer
 * {@link GetPrintersAsync} in an application. Extra arguments are ignored.
 *
 * @throws {Error} "EnumPrintersW failed: <text>" or
 *   "GetDefaultPrinterW failed: <text>" when the spooler refuses.
 */
export declare function GetPrinters(): Printer[];

/**
 * {@link GetPrinters} on the host's worker pool.
 *
 * @returns A promise of the list, rejected with an `Error` carrying the same
 *   texts as {@link GetPrinters} throws.
 */
export declare function GetPrintersAsync(): Promise<Printer[]>;

/**
 * The user's default printer, or `null` when there is none. Extra arguments
 * are ignored.
 *
 * @throws {Error} "GetDefaultPrinterW failed: <text>" when the spooler
 *   refuses.
 */
export declare function GetDefaultPrinter(): string | null;

/** {@link GetDefaultPrinter} on the host's worker pool. */
export declare function GetDefaultPrinterAsync(): Promise<string | null>;

/**
 * What the spooler says about the printer `printername`: its driver, the data
 * type a job would use, its port, its status words and its queue. Opens the
 * printer as a print job does, and on a network printer may wait as long;
 * prefer {@link GetPrinterInfoAsync} in an application.
 *
 * @param printername The printer's name; the same rules as for the print
 *   functions.
 * @throws {TypeError} "Expected (string)" when `printername` is missing or not
 *   a string primitive.
 * @throws {Error} "printername parameter cannot be blank",
 *   "printername parameter cannot contain NUL characters" or
 *   "Failed to convert printer name to UTF-16", as the print functions.
 * @throws {Error} "OpenPrinterW failed: <text>" (no printer of that name,
 *   access denied, ...), "GetPrinterW failed: <text>" or
 *   "GetDefaultPrinterW failed: <text>" when the spooler refuses.
 */
export declare function GetPrinterInfo(printername: string): PrinterInfo;

/**
 * {@link GetPrinterInfo} on the host's worker pool. Argument errors are thrown
 * at once, and no promise is returned then; the spooler's refusals reject the
 * promise with an `Error` carrying the same texts.
 */
export declare function GetPrinterInfoAsync(printername: string): Promise<PrinterInfo>;
