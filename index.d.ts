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
 * the host has it); nothing is converted or added. A bare `ArrayBuffer`, an
 * array of numbers or a string are refused with a `TypeError`; a `DataView`
 * passes the type check and is then refused with the `Error` "Invalid
 * argument" (Node-API will not read it as a typed array).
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
 *   queue name on Linux, or on Linux an IPP printer's own ipp:// or ipps://
 *   URI (a printer application's, say), printed to directly. Not empty, no
 *   NUL characters.
 * @returns `true` when the spooler accepted the whole job: the printer was
 *   opened, the document started, every byte written and the document ended.
 *   That is not a promise that paper came out: the printer may still be
 *   offline, out of paper or refuse the data. `false` when any of those steps
 *   failed (no such printer, access denied, a port that fails, ...); use
 *   {@link PrintBufferToPrinterAsync} to learn why.
 * @throws {TypeError} "Expected (Buffer, string)" when there are fewer than
 *   two arguments, `buff` is neither a Buffer, a typed array nor a `DataView`,
 *   or `printername` is not a string primitive.
 * @throws {Error} "Invalid argument" when `buff` is a `DataView`.
 * @throws {Error} "buff parameter cannot be zero-length" when `buff` holds no
 *   bytes.
 * @throws {Error} "printername parameter cannot be blank" when `printername`
 *   is the empty string.
 * @throws {Error} "printername parameter cannot contain NUL characters" when
 *   `printername` contains "\0" (the spooler would otherwise print to the
 *   printer named by the part before it).
 * @throws {Error} "Failed to convert printer name to UTF-16" when Windows
 *   cannot convert the name.
 * @throws {Error} "printername parameter cannot be a printer URI on Windows:
 *   ..." for an ipp:// or ipps:// name on Windows; on Linux "printername
 *   parameter: a printer URI must ..." for a URI that names no host or path.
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
 *   queue name on Linux, or on Linux an IPP printer's own ipp:// or ipps://
 *   URI (a printer application's, say), printed to directly. Not empty, no
 *   NUL characters.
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
   * for an XPS document and print nothing; on a CUPS queue
   * "application/vnd.cups-raw"; for a printer URI "application/octet-stream"
   * (the printer is to find the format itself, which a printer application
   * cannot: name the format with {@link SubmitOptions.documentFormat}).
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
  /**
   * The spooler's last message about the printer, such as CUPS's "The
   * printer may not exist or is unavailable at this time."; `null` when it
   * has none (always on Windows, whose printer record carries none).
   */
  message: string | null;
  /**
   * What the printer says it takes, in its order: on CUPS the MIME types of
   * `document-format-supported` (for a queue, what cupsd reports for it; for
   * a printer URI, the printer's own, such as "application/vnd.zebra-zpl");
   * on Windows the datatypes of its print processor ("RAW", "TEXT",
   * "NT EMF 1.008", ...), empty when the spooler cannot say (Wine's has no
   * print processor to ask).
   */
  documentFormats: string[];
}

/**
 * Every printer the spooler knows, local ones and connections, in the
 * spooler's order. Runs on the calling thread; prefer
 * {@link GetPrintersAsync} in an application. Extra arguments are ignored.
 *
 * @throws {JobError} "EnumPrintersW failed: <text>" or
 *   "GetDefaultPrinterW failed: <text>" when the spooler refuses, with the
 *   {@link JobErrorCode} of the cause.
 */
export declare function GetPrinters(): Printer[];

/**
 * {@link GetPrinters} on the host's worker pool.
 *
 * @returns A promise of the list, rejected with a {@link JobError} carrying
 *   the same texts and codes as {@link GetPrinters} throws.
 */
export declare function GetPrintersAsync(): Promise<Printer[]>;

/**
 * The user's default printer, or `null` when there is none. Extra arguments
 * are ignored.
 *
 * @throws {JobError} "GetDefaultPrinterW failed: <text>" when the spooler
 *   refuses, with the {@link JobErrorCode} of the cause.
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
 *   a string primitive (`ERR_INVALID_ARGUMENT`).
 * @throws {JobError} "printername parameter cannot be blank",
 *   "printername parameter cannot contain NUL characters" or
 *   "Failed to convert printer name to UTF-16", as the print functions
 *   (`ERR_INVALID_ARGUMENT`).
 * @throws {JobError} "OpenPrinterW failed: <text>" (no printer of that name,
 *   `ERR_PRINTER_NOT_FOUND`; access denied, ...), "GetPrinterW failed: <text>"
 *   or "GetDefaultPrinterW failed: <text>" when the spooler refuses, with the
 *   {@link JobErrorCode} of the cause.
 */
export declare function GetPrinterInfo(printername: string): PrinterInfo;

/**
 * {@link GetPrinterInfo} on the host's worker pool. Argument errors are thrown
 * at once, and no promise is returned then; the spooler's refusals reject the
 * promise with a {@link JobError} carrying the same texts and codes.
 */
export declare function GetPrinterInfoAsync(printername: string): Promise<PrinterInfo>;

/**
 * Why a job function or a printer query failed, the same on every platform
 * for the same cause: the `code` of every `Error` (and `TypeError`) they
 * throw or reject with (the print functions' errors have none). The message keeps the system's own text.
 *
 * | code | cause |
 * |---|---|
 * | `ERR_PRINTER_NOT_FOUND` | no printer or queue of that name |
 * | `ERR_PRINTER_NOT_ACCEPTING` | the printer refuses new jobs |
 * | `ERR_ACCESS_DENIED` | the spooler refused the caller the right |
 * | `ERR_SPOOLER_UNAVAILABLE` | the spooler (or the CUPS server) cannot be reached |
 * | `ERR_CUPS_MISSING` | libcups could not be loaded (Linux) |
 * | `ERR_JOB_FAILED` | the job was created but could not be completed; nothing of it prints |
 * | `ERR_INVALID_ARGUMENT` | the call's arguments were refused (`TypeError`s included) |
 * | `ERR_OUT_OF_MEMORY` | memory ran out |
 * | `ERR_TIMEOUT` | the spooler did not answer within the call's bound; for a job: the server did not confirm it, and it may have been accepted |
 * | `ERR_AUTH_REQUIRED` | the server asks for credentials the caller did not give |
 * | `ERR_FORMAT_UNSUPPORTED` | the printer does not take the document's format |
 * | `ERR_ENCRYPTION_UNAVAILABLE` | encryption is required and the server does not offer it (or its TLS handshake fails) |
 * | `ERR_SPOOLER` | any other refusal of the spooler |
 */
export type JobErrorCode =
  | 'ERR_PRINTER_NOT_FOUND'
  | 'ERR_PRINTER_NOT_ACCEPTING'
  | 'ERR_ACCESS_DENIED'
  | 'ERR_SPOOLER_UNAVAILABLE'
  | 'ERR_CUPS_MISSING'
  | 'ERR_JOB_FAILED'
  | 'ERR_INVALID_ARGUMENT'
  | 'ERR_OUT_OF_MEMORY'
  | 'ERR_TIMEOUT'
  | 'ERR_AUTH_REQUIRED'
  | 'ERR_FORMAT_UNSUPPORTED'
  | 'ERR_ENCRYPTION_UNAVAILABLE'
  | 'ERR_SPOOLER';

/** An `Error` of a job function or a printer query. */
export interface JobError extends Error {
  code: JobErrorCode;
}

/** Options of {@link SubmitJob}. */
export interface SubmitOptions {
  /**
   * The job's name in the queue: not empty, no NUL characters, at most 255
   * UTF-8 bytes. Default "Raw print document".
   */
  documentName?: string;
  /**
   * The language of the bytes as a MIME media type, type/subtype without
   * parameters, in any case: "application/vnd.zebra-zpl",
   * "application/vnd.eltron-epl", "application/vnd.hp-pcl",
   * "application/postscript", "application/pdf", ... On CUPS the job's
   * `document-format`; left out, a queue's job is raw
   * ("application/vnd.cups-raw") and a printer URI's
   * "application/octet-stream". Windows ignores it: a job there is RAW, or
   * XPS_PASS for a version-4 driver.
   */
  documentFormat?: string;
}

/** A job the spooler has taken, as {@link SubmitJob} returns it. */
export interface SubmittedJob {
  /** The printer name as it was given. */
  printer: string;
  /** The spooler's id for the job: pass it to {@link GetJob}. */
  id: number;
  documentName: string;
}

/**
 * What became of a job:
 * - `pending`: waiting in the queue (on CUPS also a stopped queue's job);
 * - `held`: held or paused, it will not print until released;
 * - `processing`: being spooled or sent to the printer;
 * - `stopped`: the printer or the job reports a problem (see `reasons`);
 * - `canceled`, `aborted`: ended without printing whole;
 * - `completed`: every byte was handed on (on CUPS: reached the printer's
 *   connection); not a promise that paper came out;
 * - `unknown`: the spooler keeps no record of the job (it left the Windows
 *   queue, or fell out of CUPS's history). An answer, not an error.
 */
export type JobState =
  | 'pending'
  | 'held'
  | 'processing'
  | 'stopped'
  | 'canceled'
  | 'aborted'
  | 'completed'
  | 'unknown';

/** What the spooler says about one job. */
export interface Job {
  id: number;
  /** The printer name as it was given. */
  printer: string;
  /** `null` where the spooler does not say. */
  documentName: string | null;
  /** The authority on what became of the job. */
  state: JobState;
  /** `true` for `canceled`, `aborted`, `completed` and `unknown`: it will not change again. */
  done: boolean;
  /** The spooler's own words for the job's state (informational). */
  reasons: string[];
  /** The printer's status words, as {@link PrinterInfo.status} gives them. */
  printerStatus: string[];
  /** The spooler's last message about the job or its printer, or `null`. */
  message: string | null;
  /** When the job ended, where the spooler says (CUPS); else `null`. */
  completedAt: Date | null;
}

/** {@link WaitForJobAsync}'s answer: the last {@link Job} seen. */
export interface WaitedJob extends Job {
  /** `true` when the time ran out before the job was done. */
  timedOut: boolean;
}

/** Options of {@link WaitForJobAsync}. */
export interface WaitOptions {
  /** How long to wait at most, in milliseconds: a positive finite number. */
  timeoutMs: number;
  /** The pause between two questions to the spooler, in milliseconds; default 250. */
  intervalMs?: number;
}

/**
 * Sends the bytes of `buff` unchanged to the printer `printername` as one
 * print job, as {@link PrintBufferToPrinter} does (the same arguments, the
 * same job, and a job that prints whole or not at all), and returns the
 * spooler's id for it. Runs on the calling thread.
 *
 * @throws {TypeError} "Expected (Buffer, string)", "options must be an
 *   object", "options.documentName must be a string" or
 *   "options.documentFormat must be a string", with the code
 *   `ERR_INVALID_ARGUMENT`.
 * @throws {JobError} the argument errors of {@link PrintBufferToPrinter},
 *   "options.documentName cannot be blank", "... cannot contain NUL
 *   characters" or "... cannot be longer than 255 UTF-8 bytes",
 *   "options.documentFormat must be a MIME media type, ..."
 *   (`ERR_INVALID_ARGUMENT`); the spooler's refusal, with its text and code:
 *   `ERR_FORMAT_UNSUPPORTED` when the printer does not take the format, its
 *   text naming the formats it takes.
 */
export declare function SubmitJob(buff: PrintData, printername: string, options?: SubmitOptions): SubmittedJob;

/**
 * {@link SubmitJob} on the host's worker pool, over a copy of the bytes made
 * at the call. Argument errors are thrown at once; the spooler's refusals
 * reject the promise with a {@link JobError}.
 */
export declare function SubmitJobAsync(
  buff: PrintData,
  printername: string,
  options?: SubmitOptions,
): Promise<SubmittedJob>;

/**
 * What the spooler says now about the job `id` of `printername`. A job it no
 * longer knows is `state: 'unknown'`, not an error.
 *
 * @param id The job's id: an integer from 1 to 4294967295.
 * @throws {TypeError} "Expected (string, number)" (`ERR_INVALID_ARGUMENT`).
 * @throws {JobError} the printer name's rules, "id must be an integer from 1
 *   to 4294967295" (`ERR_INVALID_ARGUMENT`); the spooler's refusal.
 */
export declare function GetJob(printername: string, id: number): Job;

/** {@link GetJob} on the host's worker pool. */
export declare function GetJobAsync(printername: string, id: number): Promise<Job>;

/**
 * The jobs of `printername`'s queue that are not done, in the spooler's
 * order, each as {@link GetJob} gives it.
 *
 * @throws {TypeError} "Expected (string)" (`ERR_INVALID_ARGUMENT`).
 * @throws {JobError} the printer name's rules; the spooler's refusal.
 */
export declare function GetJobs(printername: string): Job[];

/** {@link GetJobs} on the host's worker pool. */
export declare function GetJobsAsync(printername: string): Promise<Job[]>;

/**
 * Cancels the job `id` of `printername`.
 *
 * @returns `true` when this call cancelled it, `false` when it had already
 *   ended or the spooler does not know it.
 * @throws {TypeError} "Expected (string, number)" (`ERR_INVALID_ARGUMENT`).
 * @throws {JobError} as {@link GetJob}.
 */
export declare function CancelJob(printername: string, id: number): boolean;

/** {@link CancelJob} on the host's worker pool. */
export declare function CancelJobAsync(printername: string, id: number): Promise<boolean>;

/**
 * Waits until the job `id` of `printername` is done, or until `timeoutMs`
 * has passed: asks {@link GetJobAsync} on the host's worker pool (each
 * question within the module's limit on pool threads), and between two
 * questions holds no thread, only a timer of the host's (its global
 * `setTimeout`). A spooler that cannot be reached (`ERR_SPOOLER_UNAVAILABLE`)
 * is asked again until the time is up, and then the promise rejects with
 * that error; any other refusal rejects at once.
 *
 * The promise settles by its deadline even when a question is never
 * answered: with the last answer seen, or, when none came, rejected with
 * `ERR_TIMEOUT`. An answer that comes after is dropped.
 *
 * @returns The last answer, with `timedOut: true` when the job was not done
 *   in time.
 * @throws {TypeError} "Expected (string, number, object)", "options.timeoutMs
 *   must be a number" or "options.intervalMs must be a number"
 *   (`ERR_INVALID_ARGUMENT`).
 * @throws {JobError} the rules of {@link GetJob}, "options.timeoutMs must be
 *   a positive finite number", "options.intervalMs must be a positive finite
 *   number" (`ERR_INVALID_ARGUMENT`).
 */
export declare function WaitForJobAsync(printername: string, id: number, options: WaitOptions): Promise<WaitedJob>;

/** Options of {@link WatchPrinters}, each optional. */
export interface WatchOptions {
  /** Job events too: every job of a watched printer, whoever sent it. Default `true`. */
  jobs?: boolean;
  /**
   * How often the spooler is asked where it does not tell by itself, in
   * milliseconds: an integer from 1 to 3600000, default 1000. A CUPS server
   * is asked once per interval (one request when nothing happened); a
   * polled spooler is read whole once per interval; unused where the
   * spooler pushes (change notifications, a long poll).
   */
  intervalMs?: number;
  /**
   * The bound of each request, in milliseconds, as {@link SpoolerSettings.timeoutMs}:
   * an integer from 1 to 2147483647; default the Spooler's, else 30000.
   */
  timeoutMs?: number;
}

/**
 * How a watcher learns of changes:
 * - `notify`: Windows' change notifications;
 * - `subscription`: a CUPS subscription, its events asked for once per `intervalMs`;
 * - `long-poll`: a subscription whose server holds each request until
 *   something happens (printer applications);
 * - `polling`: the printers and their jobs read whole once per `intervalMs`
 *   (Wine; a CUPS server that refuses another subscription).
 */
export type WatchMode = 'notify' | 'subscription' | 'long-poll' | 'polling';

/** A printer's state: the same words and values {@link GetPrinterInfo} gives at that moment. */
export interface PrinterEvent {
  type: 'printer';
  name: string;
  /** As {@link PrinterInfo.status}: empty when the printer reports nothing. */
  status: string[];
  message: string | null;
  jobs: number;
}

/** A job's new state: {@link GetJob}'s answer, with `type`. */
export interface JobEvent extends Job {
  type: 'job';
}

/** A printer that appeared after `ready`; its state follows. */
export interface PrinterAddedEvent {
  type: 'added';
  name: string;
}

/** A watched printer that is gone. */
export interface PrinterRemovedEvent {
  type: 'removed';
  name: string;
}

/** Every watched printer and its unfinished jobs have been told. */
export interface ReadyEvent {
  type: 'ready';
}

/** The spooler stopped answering; the watcher keeps trying. */
export interface UnreachableEvent {
  type: 'unreachable';
  /** `ERR_TIMEOUT`, `ERR_SPOOLER_UNAVAILABLE`, `ERR_AUTH_REQUIRED`, `ERR_ACCESS_DENIED`, ... */
  code: JobErrorCode;
  message: string;
}

/** The spooler answers again; what changed meanwhile follows. */
export interface ReachableEvent {
  type: 'reachable';
}

/** Whatever a watcher tells, told apart by `type`. */
export type WatchEvent =
  | PrinterEvent
  | JobEvent
  | PrinterAddedEvent
  | PrinterRemovedEvent
  | ReadyEvent
  | UnreachableEvent
  | ReachableEvent;

/** Each event's name and what its listener gets. */
export interface WatchEventMap {
  printer: PrinterEvent;
  job: JobEvent;
  added: PrinterAddedEvent;
  removed: PrinterRemovedEvent;
  ready: ReadyEvent;
  unreachable: UnreachableEvent;
  reachable: ReachableEvent;
}

/**
 * A watch of printers and their jobs, from {@link WatchPrinters}: an
 * `EventEmitter` whose listeners get every event as it happens, and an async
 * iterable. The first iterator gets the events from the watcher's start,
 * any other from the moment it is made; one that falls behind holds each
 * printer's and each job's latest event, not every one. Leaving a
 * `for await` loop closes the watcher. It never emits `'error'`: trouble is
 * `unreachable`.
 */
export interface PrinterWatcher extends NodeJS.EventEmitter, AsyncIterable<WatchEvent> {
  /** How it watches now; may change after a reconnection or a fallback. */
  readonly mode: WatchMode;
  /** Stops the watch and frees what it holds; ends every iterator. Again: nothing. */
  close(): void;
  /** Keeps the process alive while it is open (the default), as a timer does. */
  ref(): this;
  /** Lets the process exit while it is open. */
  unref(): this;
  on<K extends keyof WatchEventMap>(event: K, listener: (event: WatchEventMap[K]) => void): this;
  on(event: string | symbol, listener: (...args: any[]) => void): this;
  once<K extends keyof WatchEventMap>(event: K, listener: (event: WatchEventMap[K]) => void): this;
  once(event: string | symbol, listener: (...args: any[]) => void): this;
  addListener<K extends keyof WatchEventMap>(event: K, listener: (event: WatchEventMap[K]) => void): this;
  addListener(event: string | symbol, listener: (...args: any[]) => void): this;
  prependListener<K extends keyof WatchEventMap>(event: K, listener: (event: WatchEventMap[K]) => void): this;
  prependListener(event: string | symbol, listener: (...args: any[]) => void): this;
  off<K extends keyof WatchEventMap>(event: K, listener: (event: WatchEventMap[K]) => void): this;
  off(event: string | symbol, listener: (...args: any[]) => void): this;
  removeListener<K extends keyof WatchEventMap>(event: K, listener: (event: WatchEventMap[K]) => void): this;
  removeListener(event: string | symbol, listener: (...args: any[]) => void): this;
  [Symbol.asyncIterator](): AsyncIterator<WatchEvent, undefined>;
}

/**
 * Watches printers and their jobs: first the state of every watched printer
 * and its unfinished jobs, then `ready`, then each change as the spooler
 * tells it (see {@link WatchEvent}).
 *
 * @param printers The printers' names (on Linux also ipp:// or ipps://
 *   URIs), each watched once; absent or `null`: every printer of the
 *   spooler, and those added later.
 * @throws {TypeError} "printers must be an array of printer names",
 *   "printers[N] must be a string", "options must be an object",
 *   "options.jobs must be a boolean", "options.intervalMs must be a number",
 *   "options.timeoutMs must be a number" (`ERR_INVALID_ARGUMENT`).
 * @throws {JobError} "printers cannot be empty: ...", "printers[N] cannot be
 *   blank", "printers[N] cannot contain NUL characters", "options.X is not
 *   an option: ...", "options.intervalMs must be an integer from 1 to
 *   3600000", "options.timeoutMs must be an integer from 1 to 2147483647"
 *   (`ERR_INVALID_ARGUMENT`).
 */
export declare function WatchPrinters(printers?: readonly string[] | null, options?: WatchOptions): PrinterWatcher;

/** How a {@link Spooler} reaches a CUPS server: never over TLS, when the server asks, or only over TLS. */
export type Encryption = 'never' | 'if-requested' | 'required';

/**
 * The settings of a {@link Spooler}, each optional. A key not listed here, a
 * value of the wrong type, an empty string, a string with control
 * characters or a `timeoutMs` out of range is refused at `new Spooler` with
 * `ERR_INVALID_ARGUMENT` (a `TypeError` for a wrong type). `undefined` is
 * the same as leaving a setting out.
 */
export interface SpoolerSettings {
  /**
   * The print server. On Linux a CUPS server: "host", "host:port",
   * "[v6 address]:port" or a local socket's path; default what libcups
   * reads (`CUPS_SERVER`, client.conf). On Windows a machine's name, with or
   * without the leading `\\`: printer names become `\\server\name`
   * (a name given as `\\machine\name` is left as it is), and
   * {@link GetPrinters} lists the printers that server shares.
   */
  server?: string;
  /** Linux only; refused on Windows. Default what libcups reads (`CUPS_ENCRYPTION`). */
  encryption?: Encryption;
  /** Linux only: the user the server sees; refused on Windows, which prints as the signed-in user. */
  user?: string;
  /**
   * Linux only: given to the server when it asks, never read from a
   * terminal, kept natively: no property, `util.inspect`, JSON or error text
   * shows it. Refused on Windows.
   */
  password?: string;
  /**
   * The bound of each call, in milliseconds: an integer from 1 to
   * 2147483647, default 30000. A call that waits longer than this for a pool
   * thread fails with `ERR_TIMEOUT` having sent nothing; on Linux it also
   * bounds connecting to the server and every stretch in which the server
   * neither answers nor takes data.
   */
  timeoutMs?: number;
}

/**
 * Every function of the module, bound to a print server's settings. Like the
 * module, it keeps only the settings: each call reaches the server on its
 * own. Its functions are its own properties, bound to it, so they may be
 * taken off it (`const { SubmitJobAsync } = new Spooler(...)`); their
 * arguments, results and errors are the module's.
 *
 * @throws {TypeError} "settings must be an object", "settings.<key> must be
 *   a string" or "settings.timeoutMs must be a number"
 *   (`ERR_INVALID_ARGUMENT`).
 * @throws {JobError} a setting the platform cannot take, blank, with control
 *   characters or out of range (`ERR_INVALID_ARGUMENT`).
 */
export declare class Spooler {
  constructor(settings?: SpoolerSettings);
  /** The settings as given; `undefined` where none was. There is no password property. */
  readonly server: string | undefined;
  readonly encryption: Encryption | undefined;
  readonly user: string | undefined;
  readonly timeoutMs: number | undefined;

  readonly PrintBufferToPrinter: typeof PrintBufferToPrinter;
  readonly PrintBufferToPrinterAsync: typeof PrintBufferToPrinterAsync;
  readonly GetPrinters: typeof GetPrinters;
  readonly GetPrintersAsync: typeof GetPrintersAsync;
  readonly GetDefaultPrinter: typeof GetDefaultPrinter;
  readonly GetDefaultPrinterAsync: typeof GetDefaultPrinterAsync;
  readonly GetPrinterInfo: typeof GetPrinterInfo;
  readonly GetPrinterInfoAsync: typeof GetPrinterInfoAsync;
  readonly SubmitJob: typeof SubmitJob;
  readonly SubmitJobAsync: typeof SubmitJobAsync;
  readonly GetJob: typeof GetJob;
  readonly GetJobAsync: typeof GetJobAsync;
  readonly GetJobs: typeof GetJobs;
  readonly GetJobsAsync: typeof GetJobsAsync;
  readonly CancelJob: typeof CancelJob;
  readonly CancelJobAsync: typeof CancelJobAsync;
  readonly WaitForJobAsync: typeof WaitForJobAsync;
  /** On the prototype, one bound function per Spooler: it too may be taken off. */
  readonly WatchPrinters: typeof WatchPrinters;
}
