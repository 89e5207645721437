// The second half of npm run demo: the rig, then one receipt from each
// platform's module (Linux through CUPS in this machine's Node, Windows in
// node.exe under Wine 10), and what arrived each time.
import crypto from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import {
  DEFAULT_RIG_DIR, host, LTS_WINDOWS_HOST, MACHINE_NODE_HOST, REPO, runInHost, startRig, stopRig,
} from '../harness/index.mjs';

const linuxHost = host(MACHINE_NODE_HOST);
const windowsHost = host(LTS_WINDOWS_HOST);
const require = createRequire(import.meta.url);
const { escposReceipt } = require('../examples/payloads.js');

const say = (line) => console.log(`demo: ${line}`);
const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

function hexDump(bytes, limit = 64) {
  const lines = [];
  for (let offset = 0; offset < Math.min(bytes.length, limit); offset += 16) {
    const row = bytes.subarray(offset, Math.min(offset + 16, limit));
    const hex = [...row].map((b) => b.toString(16).padStart(2, '0')).join(' ');
    const text = [...row].map((b) => (b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.')).join('');
    lines.push(`  ${offset.toString(16).padStart(6, '0')}  ${hex.padEnd(47)}  ${text}`);
  }
  if (bytes.length > limit) lines.push(`  ... ${bytes.length - limit} more bytes`);
  return lines.join('\n');
}

// Prints the receipt once from `h` and says whether the printer received it
// byte for byte.
async function printFrom(rig, h, how, sent) {
  say(`printing a ${sent.length}-byte ESC/POS receipt ${how} to "${rig.printer}"`);
  const { code, signal, output, jobs } = await runInHost(rig, h,
    path.join(REPO, 'examples', 'print-receipt.js'), [rig.printer],
    { cwd: REPO, timeoutMs: 120000, jobs: 1 });
  for (const line of output.trimEnd().split('\n')) console.log(`  ${h.id}: ${line}`);
  if (code !== 0) throw new Error(`${h.id} exited with ${code ?? signal}`);
  const [job] = jobs;
  if (!job) throw new Error('the loopback printer received no job within 30 s');
  const received = fs.readFileSync(job.file);
  say(`received ${received.length} bytes in ${path.relative(REPO, job.file)}`);
  console.log(`  sent      sha256 ${sha256(sent)}`);
  console.log(`  received  sha256 ${sha256(received)}`);
  console.log(hexDump(received));
  const identical = received.equals(sent);
  say(identical ? 'the printer received exactly the bytes that were sent' : 'THE BYTES DIFFER');
  return identical;
}

say('starting a private CUPS, the loopback printer and Wine 10 (first time: about two minutes; ' +
  'it fetches a Debian 13 root with Wine 10 and node.exe)');
const rig = await startRig(DEFAULT_RIG_DIR, { hosts: [windowsHost] });
const results = [];
try {
  const sent = escposReceipt();
  results.push(await printFrom(rig, linuxHost, `with the Linux module through CUPS in ${linuxHost.id}`, sent));
  results.push(await printFrom(rig, windowsHost, `with the Windows module in ${windowsHost.id} under ${windowsHost.wine}`, sent));
} finally {
  say('stopping the servers');
  await stopRig(rig.dir);
}
const ok = results.length === 2 && results.every(Boolean);
say(ok ? 'both receipts arrived byte for byte' : 'a receipt did not arrive as sent');
process.exit(ok ? 0 : 1);
