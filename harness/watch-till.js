'use strict';
// A till that watches, in a process of its own: what a program using
// WatchPrinters sees, told to its parent as JSON lines, so that a test can
// hold watchers that share nothing in this module (each process has its own
// subscriptions).
//
//   node harness/watch-till.js MODULE SETTINGS PRINTERS OPTIONS
// MODULE is the native module's path, SETTINGS a Spooler's settings as JSON
// (null: the module's own functions), PRINTERS and OPTIONS WatchPrinters'
// arguments as JSON. Each event is a line { event, mode }; "close" on stdin
// closes the watcher, which answers { closed, mode } and exits.
//
// spawnTill() runs it: the child, an EventEmitter of its events (`heard`,
// for watch-events.js's recordEvents), its mode as last told, and close().
const { spawn } = require('node:child_process');
const { EventEmitter } = require('node:events');
const path = require('node:path');
const readline = require('node:readline');

function runTill([modulePath, settings, printers, options]) {
  const { addWatch } = require('../lib/watch');
  const brindlecot = addWatch(require(path.resolve(modulePath)));
  const spooler = JSON.parse(settings) ? new brindlecot.Spooler(JSON.parse(settings)) : brindlecot;
  const watcher = spooler.WatchPrinters(JSON.parse(printers), JSON.parse(options));
  const tell = (line) => process.stdout.write(`${JSON.stringify(line)}\n`);
  for (const type of ['printer', 'job', 'added', 'removed', 'ready', 'unreachable', 'reachable']) {
    watcher.on(type, (event) => tell({ event, mode: watcher.mode }));
  }
  readline.createInterface({ input: process.stdin }).on('line', (line) => {
    if (line !== 'close') return;
    watcher.close();
    tell({ closed: true, mode: watcher.mode });
    process.stdin.destroy();
  });
}

function spawnTill(modulePath, { settings = null, printers = null, options = {}, env = process.env } = {}) {
  const child = spawn(process.execPath, [__filename, modulePath, JSON.stringify(settings),
    JSON.stringify(printers), JSON.stringify(options)], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const heard = new EventEmitter();
  const till = { child, heard, mode: undefined };
  let closed;
  const ended = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const told = JSON.parse(line);
    till.mode = told.mode;
    if (told.closed) closed?.();
    else heard.emit(told.event.type, told.event);
  });
  // Resolves with how the process ended, once its watcher has closed.
  till.close = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const told = new Promise((resolve) => (closed = resolve));
      child.stdin.end('close\n');
      await Promise.race([told, ended]);
    }
    return ended;
  };
  return till;
}

module.exports = { spawnTill };

if (require.main === module) runTill(process.argv.slice(2));
