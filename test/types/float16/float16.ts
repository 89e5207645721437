// With a TypeScript library that declares Float16Array, it is print data;
// the parent project compiles the same declarations without one.
import { PrintBufferToPrinter, PrintBufferToPrinterAsync, type PrintData } from 'brindlecot';

const halves = new Float16Array([1.5, -2, 65504]);
const asData: PrintData = halves;
const printed: boolean = PrintBufferToPrinter(halves, 'Receipt printer');
export const later: Promise<void> = PrintBufferToPrinterAsync(halves.subarray(1), 'Receipt printer');

void [asData, printed];
