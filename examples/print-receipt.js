'use strict';
// Prints a sample ESC/POS receipt on a Windows printer.
//   node examples/print-receipt.js "Receipt Printer"
const brindlecot = require('..');
const { escposReceipt } = require('./payloads');

const printer = process.argv[2];
if (!printer) {
  console.error('usage: node examples/print-receipt.js PRINTER');
  process.exit(2);
}

const receipt = escposReceipt();
brindlecot
  .PrintBufferToPrinterAsync(receipt, printer)
  .then(() => console.log(`the spooler accepted ${receipt.length} bytes for ${printer}`))
  .catch((error) => {
    console.error(`printing failed: ${error.message}`);
    process.exit(1);
  });
