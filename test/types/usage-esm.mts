// The declarations as an ES module uses them: the default export and named
// exports, with top-level await.
import { readFileSync } from 'node:fs';
import brindlecot, {
  PrintBufferToPrinter, PrintBufferToPrinterAsync, Spooler, SubmitJobAsync, WaitForJobAsync, WatchPrinters, type WatchEvent,
} from 'brindlecot';

const label: Buffer = readFileSync('label.zpl');
const printed: boolean = PrintBufferToPrinter(label, 'Zebra ZD420');
await PrintBufferToPrinterAsync(label, 'Zebra ZD420');

const fromDefault: Promise<void> = brindlecot.PrintBufferToPrinterAsync(new TextEncoder().encode('^XA^XZ'), 'Zebra ZD420');
await fromDefault.catch((error: unknown) => {
  if (error instanceof Error) console.error(error.message);
});

const fallback: string | null = await brindlecot.GetDefaultPrinterAsync();
const { id } = await SubmitJobAsync(label, 'Zebra ZD420');
const ended: boolean = (await WaitForJobAsync('Zebra ZD420', id, { timeoutMs: 10000 })).done;
const viaDefault: boolean = brindlecot.CancelJob('Zebra ZD420', id);
const atServer: Promise<void> = new Spooler({ server: 'printhost' }).PrintBufferToPrinterAsync(new Uint8Array([0x1b, 0x40]), 'label');
const sameClass: typeof Spooler = brindlecot.Spooler;
// The first events of a watch, read with for await at the top level.
const first: WatchEvent[] = [];
for await (const event of WatchPrinters(['Zebra ZD420'])) {
  first.push(event);
  if (event.type === 'ready') break;
}
const sameWatch: typeof WatchPrinters = brindlecot.WatchPrinters;
export const results = { printed, sync: brindlecot.PrintBufferToPrinter, fallback, ended, viaDefault, atServer, sameClass, first, sameWatch };
