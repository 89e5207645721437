/// <reference types="node" />

/**
 * The data the print functions take: a Buffer or any other typed array.
 *
 * Exactly the bytes the view covers are sent (from its `byteOffset`, for its
 * `byteLength`), whatever its element type; nothing is converted or added.
 * A `DataView`, a bare `ArrayBuffer`, an array of numbers or a string are
 * refused.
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
  | BigInt64Array;

/**
 * Sends the bytes of `buff`, unchanged, to the Windows printer `printername`
 * as one print job, and waits on the calling thread until the spooler has
 * taken it. The job is a document named "Raw print document" of data type
 * "RAW" ("XPS_PASS" for a printer with a version-4 driver), so the printer
 * receives the bytes as they are: ESC/POS, ZPL, EPL, PCL, PostScript, ...
 *
 * The argument errors below are thrown before the spooler is asked anything.
 *
 * @param buff The bytes to print; at least one.
 * @param printername The printer's name as Windows shows it. Not empty, no
 *   NUL characters.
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
 * Copies the bytes of `buff`, sends the copy unchanged to the Windows printer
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
 * @param printername The printer's name as Windows shows it. Not empty, no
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
 * @throws {TypeError} "Expected (Buffer, string)", as {@link PrintBufferToPrinter}.
 * @throws {Error} "buff parameter cannot be zero-length",
 *   "printername parameter cannot be blank",
 *   "printername parameter cannot contain NUL characters" or
 *   "Failed to convert printer name to UTF-16", as {@link PrintBufferToPrinter}.
 */
export declare function PrintBufferToPrinterAsync(buff: PrintData, printername: string): Promise<void>;
