// ES module face of brindlecot: the same module object as require() returns.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const brindlecot = require('./index.js');

export const {
  PrintBufferToPrinter,
  PrintBufferToPrinterAsync,
  GetPrinters,
  GetPrintersAsync,
  GetDefaultPrinter,
  GetDefaultPrinterAsync,
  GetPrinterInfo,
  GetPrinterInfoAsync,
  SubmitJob,
  SubmitJobAsync,
  GetJob,
  GetJobAsync,
  GetJobs,
  GetJobsAsync,
  CancelJob,
  CancelJobAsync,
  WaitForJobAsync,
  WatchPrinters,
  Spooler,
} = brindlecot;
export default brindlecot;
