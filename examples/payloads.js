'use strict';
// Sample printer-language payloads: what a receipt or label app would send.

const ESC = 0x1b;
const GS = 0x1d;

/** An ESC/POS receipt: init, centred bold title, lines, feed and cut. */
function escposReceipt(lines = ['Coffee          2.50', 'Croissant       1.80']) {
  const text = (s) => Buffer.from(s + '\n', 'latin1');
  return Buffer.concat([
    Buffer.from([ESC, 0x40]), // initialise
    Buffer.from([ESC, 0x61, 0x01, ESC, 0x45, 0x01]), // centre, bold
    text('BRINDLECOT CAFE'),
    Buffer.from([ESC, 0x45, 0x00, ESC, 0x61, 0x00]), // bold off, left
    ...lines.map(text),
    text('--------------------'),
    text('TOTAL           4.30'),
    Buffer.from([ESC, 0x64, 0x03]), // feed 3 lines
    Buffer.from([GS, 0x56, 0x42, 0x00]), // partial cut
  ]);
}

/** A ZPL label with a text field and a Code 128 barcode. */
function zplLabel(code = '0123456789') {
  return Buffer.from(
    '^XA\n^CF0,40\n^FO40,40^FDBrindlecot^FS\n' +
      `^FO40,100^BY2^BCN,80,Y,N,N^FD${code}^FS\n^XZ\n`,
    'ascii',
  );
}

module.exports = { escposReceipt, zplLabel };
