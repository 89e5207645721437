// Calls the run-time refuses must not type-check either. Each line below has
// to be an error: tsc fails on an @ts-expect-error that finds none.
import { GetPrinterInfo, GetPrinterInfoAsync, GetPrinters, PrintBufferToPrinter, PrintBufferToPrinterAsync } from 'brindlecot';

const data = Buffer.from('x');

// @ts-expect-error a number is no printer name
PrintBufferToPrinter(data, 42);
// @ts-expect-error a number is no printer name
PrintBufferToPrinterAsync(data, 42);
// @ts-expect-error a String object is refused at run time
PrintBufferToPrinter(data, new String('Office'));
// @ts-expect-error the printer name is required
PrintBufferToPrinter(data);
// @ts-expect-error a DataView passes the buffer check but cannot be read
PrintBufferToPrinter(new DataView(new ArrayBuffer(4)), 'Office');
// @ts-expect-error a bare ArrayBuffer is refused
PrintBufferToPrinterAsync(new ArrayBuffer(4), 'Office');
// @ts-expect-error an array of numbers is refused
PrintBufferToPrinter([0x41], 'Office');
// @ts-expect-error a string is refused
PrintBufferToPrinter('text', 'Office');

// @ts-expect-error the sync function returns no promise
export const notAPromise: Promise<void> = PrintBufferToPrinter(data, 'Office');
// @ts-expect-error the promise carries no value
export const noValue: Promise<boolean> = PrintBufferToPrinterAsync(data, 'Office');

// @ts-expect-error GetPrinterInfo needs the printer's name
GetPrinterInfo();
// @ts-expect-error a number is no printer name
GetPrinterInfoAsync(1);
// @ts-expect-error a listed printer is an object, not its name
export const names: string[] = GetPrinters();
// @ts-expect-error driverVersion may be null
export const version: number = GetPrinterInfo('Office').driverVersion;
