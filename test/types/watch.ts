// A dashboard over WatchPrinters: events told apart by type, listeners
// typed by event name, the watcher as an async iterable, and a Spooler's.
import { once } from 'node:events';
import {
  Spooler,
  WatchPrinters,
  type JobEvent,
  type PrinterEvent,
  type PrinterWatcher,
  type WatchEvent,
  type WatchMode,
  type WatchOptions,
} from 'brindlecot';

type Equal<A, B> = (<T>() => T extends A ? 1 : 2) extends <T>() => T extends B ? 1 : 2 ? true : false;

const options: WatchOptions = { jobs: true, intervalMs: 2000, timeoutMs: 5000 };
const watcher = WatchPrinters(['receipts', 'labels'], options);
const everything = WatchPrinters();
const server = new Spooler({ server: 'print01:631' });
const { WatchPrinters: watchServer } = server;

const exact = [
  <Equal<typeof watcher, PrinterWatcher>>true,
  <Equal<typeof watcher.mode, WatchMode>>true,
  <Equal<ReturnType<typeof watcher.unref>, PrinterWatcher>>true,
  <Equal<typeof watchServer, typeof WatchPrinters>>true,
];

const shown = new Map<string, string>();
watcher.on('printer', (event) => {
  const status: string[] = event.status;
  shown.set(event.name, status.length ? status.join(', ') : 'ready');
});
watcher.on('job', (job: JobEvent) => {
  if (job.done) shown.set(`${job.printer}/${job.id}`, job.state);
});
watcher.on('unreachable', ({ code, message }) => shown.set('server', `${code}: ${message}`));
watcher.once('ready', (event) => shown.set('ready', event.type));

async function firstStates(): Promise<PrinterEvent[]> {
  const states: PrinterEvent[] = [];
  for await (const event of everything) {
    if (event.type === 'ready') break;
    if (event.type === 'printer') states.push(event);
  }
  return states;
}

function describe(event: WatchEvent): string {
  switch (event.type) {
    case 'printer': return `${event.name}: ${event.jobs} jobs`;
    case 'job': return `${event.printer} job ${event.id}: ${event.state}`;
    case 'added':
    case 'removed': return `${event.name} ${event.type}`;
    case 'unreachable': return event.code;
    case 'ready':
    case 'reachable': return event.type;
  }
}

async function main(): Promise<void> {
  await once(watchServer(null, { jobs: false }).unref(), 'ready');
  await firstStates();
  watcher.close();
}

// @ts-expect-error a printer name, not a list
WatchPrinters('receipts');
// @ts-expect-error no such option
WatchPrinters(null, { interval: 5 });
// @ts-expect-error a printer event has no state
watcher.on('printer', (event) => event.state);
// @ts-expect-error mode is read-only
watcher.mode = 'polling';

export { exact, main, describe };
