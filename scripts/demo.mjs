// The second half of npm run demo: the rig, one receipt, and what arrived.
import crypto from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { DEFAULT_RIG_DIR, DEFAULT_WINDOWS_HOST, host, REPO, runInHost, startRig, stopRig } from '../harness/index.mjs';

const windowsHost = host(DEFAULT_WINDOWS_HOST);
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

say('starting Wine, a private CUPS and the loopback printer (first time: about 20 s)');
const rig = await startRig(DEFAULT_RIG_DIR, { hosts: [windowsHost] });
let identical = false;
try {
  const sent = escposReceipt();
  say(`printing a ${sent.length}-byte ESC/POS receipt with ${windowsHost.id} under Wine to "${rig.printer}"`);
  const { code, output, jobs } = await runInHost(rig, windowsHost,
    path.join(REPO, 'examples', 'print-receipt.js'), [rig.printer],
    // Only the Windows module: a Linux test build in build/ is not for node.exe.
    { cwd: REPO, env: { PREBUILDS_ONLY: '1' }, timeoutMs: 120000, jobs: 1 });
  for (const line of output.trimEnd().split('\n')) console.log(`  ${windowsHost.id}: ${line}`);
  if (code !== 0) throw new Error(`${windowsHost.id} exited with ${code}`);

  const [job] = jobs;
  if (!job) throw new Error('the loopback printer received no job within 30 s');
  const received = fs.readFileSync(job.file);
  identical = received.equals(sent);
  say(`received ${received.length} bytes in ${path.relative(REPO, job.file)}`);
  console.log(`  sent      sha256 ${sha256(sent)}`);
  console.log(`  received  sha256 ${sha256(received)}`);
  console.log(hexDump(received));
  say(identical ? 'the printer received exactly the bytes that were sent' : 'THE BYTES DIFFER');
} finally {
  say('stopping the servers');
  await stopRig(rig.dir);
}
process.exit(identical ? 0 : 1);
