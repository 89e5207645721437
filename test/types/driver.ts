// The driver as node-thermal-printer's users pass it, and what it answers.
import driver = require('brindlecot/thermal-printer-driver');
import { createDriver } from 'brindlecot/thermal-printer-driver';
import * as brindlecot from 'brindlecot';
import { PrinterTypes, ThermalPrinter } from 'node-thermal-printer';

export const printer = new ThermalPrinter({ type: PrinterTypes.EPSON, interface: 'printer:Receipt', driver });

const answer = driver.getPrinter('Receipt');
export const connected: boolean = !answer.status.includes('NOT-AVAILABLE');
export const datatype: string | undefined = answer.info?.datatype;
export const other = createDriver(brindlecot);

driver.printDirect({
  data: Buffer.from('x'),
  printer: 'Receipt',
  type: 'RAW',
  success: (id: number) => console.log(`job ${id}`),
  error: (error: Error) => console.error(error.message),
});
// @ts-expect-error the printer's name is required
driver.printDirect({ data: Buffer.from('x') });
