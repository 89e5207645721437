// The print server rig itself, proven with CUPS's own tools and the bare C
// clients before anything of the module is tried against it: Debian 13's
// cupsd behind the delaying relay, its class of three queues, the queue that
// asks for a password, TLS (and a server without it), the request counter and
// the server's controls.
//   node --test test/cups/print-server.test.mjs   (root; BRINDLECOT_RIG_DIR names the rig folder)
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { collectJobs, lastJobSeq, REPO } from '../../harness/index.mjs';
import { printServerClients, startPrintServer } from '../../harness/print-server.mjs';

const skip = process.getuid?.() !== 0 && 'the print server runs chrooted, which needs root';
const rigDir = process.env.BRINDLECOT_RIG_DIR ?? path.join(REPO, '.rig-print-server');
let server;
let clients;
let work;
let printerState;

// ipptool's own get-printer-attributes.test asks for what raw queues lack.
const PRINTER_STATE = `{
  NAME "Get-Printer-Attributes"
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name $user
  ATTR keyword requested-attributes printer-state
  STATUS successful-ok
  EXPECT printer-state
}
`;

before(async () => {
  if (skip) return;
  clients = printServerClients();
  server = await startPrintServer(rigDir);
  work = fs.mkdtempSync(path.join(server.dir, 'work-'));
  printerState = path.join(work, 'printer-state.test');
  fs.writeFileSync(printerState, PRINTER_STATE);
});
after(() => server?.close());

const run = (cmd, args, env = server.env()) => spawnSync(cmd, args, { env, encoding: 'utf8', timeout: 60000 });
const ok = (r) => assert.equal(r.status, 0, `${r.stdout}${r.stderr}`);

// A document of every byte value, different each time.
function document(size = 64 * 1024) {
  const data = crypto.randomBytes(size);
  data.set(Array.from({ length: 256 }, (_, i) => i));
  const file = path.join(work, `${crypto.randomUUID()}.bin`);
  fs.writeFileSync(file, data);
  return { data, file };
}

// Prints with `print(file)` and returns what the printer received meanwhile.
async function arrives(print) {
  const { data, file } = document();
  const seq = lastJobSeq(server.jobsDir);
  const result = print(file);
  ok(result);
  const jobs = await collectJobs(server.jobsDir, seq, { count: 1 });
  assert.equal(jobs.length, 1, 'one job reached the printer');
  assert.ok(fs.readFileSync(jobs[0].file).equals(data), 'byte for byte');
  return result;
}

const ipptool = (uri, testFile, { timeout = 10 } = {}) => run('ipptool', ['-T', String(timeout), '-t', uri, testFile]);
const withAccount = (uri) => uri.replace('://', `://${server.user}:${server.password}@`);

test('a job sent with lp -h to the class arrives whole through the relay', { skip }, async () => {
  const before = await server.link.counters();
  const r = await arrives((file) => run('lp', ['-h', server.server(), '-d', server.queues.class, '-o', 'raw', file]));
  assert.match(r.stdout, new RegExp(`request id is ${server.queues.class}-\\d+`));
  const now = await server.link.counters();
  assert.ok(now.bytesUp - before.bytesUp > 64 * 1024, 'the document went through the relay');
  ok(run('lpstat', ['-h', server.server(), '-a', server.queues.class]));
});

test('the queue that asks for a password answers 401 without one, and serves with one', { skip }, async () => {
  const uri = server.uri(server.queues.auth);
  const mark = server.mark();
  const refused = ipptool(uri, printerState);
  assert.notEqual(refused.status, 0);
  const anonymous = run(clients.printJob, [uri, document().file]);
  assert.equal(anonymous.status, 1);
  assert.match(anonymous.stderr, /Print-Job failed: .*(Unauthorized|authenticat)/i);
  const logged = await server.requests(mark);
  assert.deepEqual(logged.map((r) => [r.operation, r.http]),
    [['Get-Printer-Attributes', 401], ['Print-Job', 401]]);

  ok(ipptool(withAccount(uri), printerState));
  const r = await arrives((file) => run(clients.printJob, [uri, file], server.env({ auth: true })));
  assert.match(r.stdout, /^\d+\n$/);
});

test('TLS is on offer: lp -E, ipps:// and the C client over TLS', { skip }, async () => {
  await arrives((file) => run('lp', ['-E', '-h', server.server(), '-d', server.queues.class, '-o', 'raw', file]));
  ok(ipptool(server.uri(server.queues.class, { tls: true }), printerState));
  await arrives((file) => run(clients.printJob, [server.uri(server.queues.class, { tls: true }), file]));
});

test('a server made without TLS refuses ipps:// and still prints in the clear', { skip }, async (t) => {
  const plain = await startPrintServer(path.join(rigDir, 'no-tls'), { tls: false });
  t.after(() => plain.close());
  const { file } = document();
  const refused = run(clients.printJob, [plain.uri(plain.queues.class, { tls: true }), file], plain.env());
  assert.equal(refused.status, 1);
  assert.match(refused.stderr, /^httpConnect2 failed: /);
  ok(run(clients.printJob, [plain.uri(plain.queues.class), file], plain.env()));
});

test('the request counter sees the C client\'s one Print-Job, and Get-Job-Attributes', { skip }, async () => {
  const uri = server.uri(server.queues.class);
  const mark = server.mark();
  const printed = await arrives((file) => run(clients.printJob, [uri, file]));
  const printing = await server.requests(mark);
  assert.deepEqual(printing.map((r) => [r.operation, r.status]), [['Print-Job', 'successful-ok']]);

  const second = server.mark();
  const job = run(clients.getJob, [uri, printed.stdout.trim()]);
  ok(job);
  assert.match(job.stdout, /^(completed|processing|pending)\b/);
  assert.deepEqual((await server.requests(second)).map((r) => r.operation), ['Get-Job-Attributes']);
});

test('stopped, cupsd answers nothing; continued, and restarted on the same port, it answers again', { skip }, async () => {
  const uri = server.uri(server.queues.class);
  server.sigstop();
  try {
    assert.notEqual(ipptool(uri, printerState, { timeout: 1 }).status, 0);
  } finally {
    server.sigcont();
  }
  ok(ipptool(uri, printerState));
  const pid = server.cupsdPid();
  await server.restart();
  assert.notEqual(server.cupsdPid(), pid);
  await arrives((file) => run(clients.printJob, [uri, file]));
});
