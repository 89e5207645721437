// A printer that exists only in a prefix's registry and whose port is the
// command `|false`. Wine's spooler pipes the job into that command at
// EndDocPrinter, the command fails, and EndDocPrinter returns FALSE (error 6):
// a delivery failure that does not depend on CUPS.
import fs from 'node:fs';
import path from 'node:path';
import printers from './printers.js';
import { step } from './proc.mjs';
import { runWindowsExe, toWindowsPath } from './wine.mjs';

const { FAILING_PRINTER } = printers;
const PRINT_KEY = 'HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print';

// The driver key is what GetPrinterDriverW reads; without it the call fails
// with 1797 (ERROR_UNKNOWN_PRINTER_DRIVER). Its values copy those Wine writes
// for the drivers of its CUPS printers.
const regFile = (name) => `Windows Registry Editor Version 5.00

[${PRINT_KEY}\\Environments\\Windows x64\\Drivers\\Version-3\\${name}]
"Configuration File"="wineps.drv"
"Data File"=""
"Datatype"="RAW"
"Driver"="wineps.drv"
"Help File"=""
"Monitor"=""
"Version"=dword:00000003

[${PRINT_KEY}\\Printers\\${name}]
"Name"="${name}"
"Port"="|false"
"Print Processor"="WinPrint"
"Datatype"="RAW"
"Printer Driver"="${name}"
"Attributes"=dword:00000000
"Description"="${name}"
"Location"=""
"Parameters"=""
"Share Name"=""
"Separator File"=""
"Priority"=dword:00000000
"Default Priority"=dword:00000000
"StartTime"=dword:00000000
"UntilTime"=dword:00000000
"Status"=dword:00000000
`;

// Needs a ready prefix and its wineserver; imported once per prefix.
export async function ensureFailingPrinter(wine) {
  const marker = path.join(wine.prefix, '.rig-failing-printer');
  if (fs.existsSync(marker)) return FAILING_PRINTER;
  step(`adding registry printer ${FAILING_PRINTER} (port |false) to the ${wine.name} prefix`);
  const file = path.join(wine.stateDir, 'failing-printer.reg');
  fs.writeFileSync(file, regFile(FAILING_PRINTER));
  const r = await runWindowsExe(wine, 'reg', ['import', toWindowsPath(file)], { timeoutMs: 60000 });
  if (r.code !== 0) throw new Error(`reg import failed (${r.code}): ${r.output}`);
  fs.writeFileSync(marker, `${new Date().toISOString()}\n`);
  return FAILING_PRINTER;
}
