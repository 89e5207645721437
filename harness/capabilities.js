'use strict';
// The targets the script suites run against, and what each lets a test do.
// A capability a target lacks skips the tests that need it, with the reason.

// What each capability lets a test do.
const CAPABILITIES = {
  faultInjection: 'make the next spooler or system call fail or throw (sim.failNext, throwNext, shortWrite, setMessage)',
  delays: 'slow a spooler call down (sim.delay)',
  handleCount: 'count open printer handles and message buffers (sim.openHandles, openMessageBuffers)',
  callJournal: 'see which spooler and system calls a job made (sim.calls, kernelCalls)',
  jobRecords: 'see each job as the spooler recorded it: printer, document name, datatype, size (sim.jobs)',
  driverVersions: 'give a printer a driver of a chosen version (sim.addPrinter options)',
  jobStatus: 'give a job status bits and a status text now or at a later call, and take it out of the queue (sim.setJobStatus, removeJob)',
  printerSetup: 'set up printers at will: several, any name, status and attributes, the default (sim.addPrinter options, setDefault, addPrinterDuring)',
  apiVersion: 'ask a module file for its Node-API version (sim.apiVersionOf)',
  memoryStats: 'read and trim the C heap (sim.heapInUse, trimMemory)',
  jobList: 'list a queue\'s jobs (GetJobs); Wine\'s EnumJobsW is a stub that always fails',
  windowsModule: 'the Windows module in a Windows host (its executable can be copied and renamed)',
  blockedCalls: 'stop calls inside the spooler until the test releases them (sim.blockCalls, awaitBlocked, blockedCount, releaseCalls)',
  printServers: 'another machine\'s print server with printers it shares or not (sim.addServer, addPrinter with server and shared)',
};

// How each spooler words a refused open of an unknown printer, and the
// failure of a job to the target's failing printer (and the job functions'
// code for that failure).
const WINDOWS_TEXTS = {
  unknownPrinter: /^OpenPrinterW failed: \S/,
  failingPrinter: /^EndDocPrinter failed: \S/,
  failingPrinterCode: 'ERR_JOB_FAILED',
};
const CUPS_TEXTS = {
  unknownPrinter: /^(Print-Job|Get-Printer-Attributes|Get-Jobs) failed: \S/,
  failingPrinter: /^Print-Job failed: Destination "[^"]+" is not accepting jobs\.$/,
  failingPrinterCode: 'ERR_PRINTER_NOT_ACCEPTING',
};

const TARGETS = {
  sim: {
    description: 'the simulated spooler',
    capabilities: ['faultInjection', 'delays', 'handleCount', 'callJournal', 'jobRecords',
      'driverVersions', 'printerSetup', 'apiVersion', 'memoryStats', 'jobStatus', 'jobList',
      'blockedCalls', 'printServers'],
    failureText: WINDOWS_TEXTS,
  },
  wine: { description: 'the Windows module under Wine', capabilities: ['windowsModule'], failureText: WINDOWS_TEXTS },
  cups: { description: 'the Linux module through CUPS', capabilities: ['jobList'], failureText: CUPS_TEXTS },
};

module.exports = { CAPABILITIES, TARGETS };
