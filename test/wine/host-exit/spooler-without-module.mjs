// For scripts/host-exit-faults.mjs, in deno.exe only: prints through Wine's
// spooler with Deno.dlopen on winspool.drv, the calls the module makes,
// without the module. The rig's loopback printer receives the jobs.
import test from 'node:test';
import assert from 'node:assert/strict';

const lib = Deno.dlopen('winspool.drv', {
  OpenPrinterW: { parameters: ['buffer', 'buffer', 'pointer'], result: 'i32', nonblocking: true },
  StartDocPrinterW: { parameters: ['pointer', 'u32', 'buffer'], result: 'u32', nonblocking: true },
  WritePrinter: { parameters: ['pointer', 'buffer', 'u32', 'buffer'], result: 'i32', nonblocking: true },
  EndDocPrinter: { parameters: ['pointer'], result: 'i32', nonblocking: true },
  ClosePrinter: { parameters: ['pointer'], result: 'i32', nonblocking: true },
});
const wide = (s) => { const b = new Uint16Array(s.length + 1); for (let i = 0; i < s.length; i++) b[i] = s.charCodeAt(i); return b; };
const name = wide(Deno.env.get('BRINDLECOT_PRINTER') ?? 'brindlecot-loopback');
const docName = wide('Raw print document');
const datatype = wide('RAW');

async function print(bytes) {
  const handle = new BigUint64Array(1);
  assert.equal(await lib.symbols.OpenPrinterW(name, handle, null), 1);
  const h = Deno.UnsafePointer.create(handle[0]);
  const info = new BigUint64Array([
    BigInt(Deno.UnsafePointer.value(Deno.UnsafePointer.of(docName))), 0n,
    BigInt(Deno.UnsafePointer.value(Deno.UnsafePointer.of(datatype))),
  ]);
  assert.notEqual(await lib.symbols.StartDocPrinterW(h, 1, info), 0);
  const written = new Uint32Array(1);
  assert.equal(await lib.symbols.WritePrinter(h, bytes, bytes.length, written), 1);
  assert.equal(await lib.symbols.EndDocPrinter(h), 1);
  assert.equal(await lib.symbols.ClosePrinter(h), 1);
}

// The shape of printing.test.js: about thirty jobs over some seconds, sizes
// up to 4 MiB, sixteen at once once.
for (let i = 0; i < 7; i++) {
  test(`ffi prints ${i}`, async (t) => {
    for (let j = 0; j < 3; j++) {
      await t.test(`job ${j}`, async () => {
        const bytes = crypto.getRandomValues(new Uint8Array(65536)).subarray(0, j === 2 && i === 0 ? 65536 : 4096 << j);
        await Promise.all([print(bytes), print(i === 0 && j === 2 ? new Uint8Array(4 << 20) : bytes)]);
        await new Promise((r) => setTimeout(r, 250));
      });
    }
  });
}
test('16 at once', async () => {
  await Promise.all(Array.from({ length: 16 }, (_, k) => print(new Uint8Array(1024).fill(k))));
});
