// Tills: processes of their own that each submit jobs one after another with
// SubmitJobAsync to one print server, as the tills of a shop share one, and
// report every call over IPC as it starts and ends. Every job's bytes say
// which till sent it and its place in that till's sequence (tillDocument), so
// that what reaches the printer can be matched to the calls.
//
//   const tills = await startTills({ count, jobs, module, settings, printer, home });
//   tills.go(); await tills.ended(n); ... await tills.settle(deadlineOf); tills.calls
//
// Run as a script it is one till:  node till.mjs   (its orders come over IPC)
import { fork } from 'node:child_process';
import { createRequire } from 'node:module';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import random from './random.js';

// The module's own functions bound every call by this (they take no
// settings of their own).
export const MODULE_TIMEOUT_MS = 30000;

// A till's functions for `settings` (what a Spooler takes: server,
// timeoutMs, ...): a Spooler where the module has one; else the module's own
// functions, which read the server from CUPS_SERVER (set here, before their
// first call) and have no bound but their own. `bound` is the time every
// call is given.
export function tillFunctions(modulePath, settings) {
  const { Spooler, ...functions } = createRequire(import.meta.url)(modulePath);
  if (typeof Spooler === 'function') {
    return { functions: new Spooler(settings), bound: settings.timeoutMs ?? MODULE_TIMEOUT_MS, via: 'Spooler' };
  }
  const { server, timeoutMs, ...rest } = settings;
  if (Object.keys(rest).length) throw new Error(`the module's own functions take no ${Object.keys(rest).join(', ')}`);
  if (server !== undefined) process.env.CUPS_SERVER = server;
  return { functions, bound: MODULE_TIMEOUT_MS, via: 'CUPS_SERVER' };
}

// The document of job `seq` (1, 2, ...) of till `till` (0, 1, ...): a line
// naming both, then `size` bytes in all of data made from the pair.
export function tillDocument(till, seq, size) {
  const head = Buffer.from(`brindlecot till ${till} job ${seq}\n`);
  const data = Buffer.alloc(Math.max(size, head.length));
  head.copy(data);
  const next = random.randomSource(till * 100003 + seq).next;
  for (let i = head.length; i < data.length; i++) data[i] = Math.floor(next() * 256);
  return data;
}

// The till and job a document names, or null.
export function tillOf(data) {
  const m = /^brindlecot till (\d+) job (\d+)\n/.exec(data.subarray(0, 64).toString('latin1'));
  return m ? { till: Number(m[1]), seq: Number(m[2]) } : null;
}

const now = () => performance.timeOrigin + performance.now();

// Starts `count` tills and resolves once every one has loaded the module and
// waits for go(). Each submits `jobs` jobs of `size` bytes to `printer`
// (tillDocument's, or `document`, a file path, for all), named "till T job
// S". `env` is added to each till's (HOME, say); `pauseAfterFailureMs` is how
// long a till waits before its next job after a failed call.
// The result:
//   go()         every till starts
//   calls        [{ till, seq, startedAt, endedAt?, ms?, ok?, id?, code?, message? }]
//                in the order the calls started; times are epoch ms
//   endedCount() how many calls have ended
//   ended(n)     resolves once n calls have ended (true), or every till has
//                exited short of that (false)
//   until(test)  the same for test(calls), asked again as each call starts
//                and ends
//   fence()      resolves once every till still running has answered: each
//                call a till began before is in `calls` by then
//   settle(deadlineOf?)
//                resolves once every till has exited; a till whose call is
//                still running at deadlineOf(call) (epoch ms; by default
//                never) is killed, and that call stays without endedAt
//   perSecond()  once settled: the calls per second from the first start to
//                the last end; throws when any call failed
//   via, bound   how the tills reached the server, and the bound of a call
//   kill()       kills every till still running
export async function startTills({
  count, jobs, module, settings, printer, size = 4096, document, env = {}, pauseAfterFailureMs = 0,
}) {
  const children = [];
  const calls = [];
  const open = new Map(); // "till/seq" -> call
  let endedCount = 0;
  let exited = 0;
  // Each waits for its test of the calls: resolved true once it holds, or
  // false once every till has exited short of it.
  const waiters = [];
  const wake = () => {
    for (const w of waiters.splice(0)) {
      const holds = w.test(calls);
      if (holds || exited === count) w.resolve(Boolean(holds));
      else waiters.push(w);
    }
  };
  const until = (test) => new Promise((resolve) => {
    waiters.push({ test, resolve });
    wake();
  });
  const exits = [];
  const readies = [];
  const fences = new Map(); // id -> { waiting: Set of tills, resolve }
  let lastFence = 0;
  for (let till = 0; till < count; till++) {
    const child = fork(fileURLToPath(import.meta.url), [], {
      stdio: ['ignore', 'ignore', 'inherit', 'ipc'], env: { ...process.env, ...env },
    });
    children.push(child);
    exits.push(new Promise((resolve) => child.once('exit', () => {
      exited++;
      wake();
      for (const fence of fences.values()) {
        fence.waiting.delete(till);
        if (!fence.waiting.size) fence.resolve();
      }
      resolve();
    })));
    readies.push(new Promise((resolve, reject) => {
      child.once('exit', (code, signal) => reject(new Error(`till ${till} exited before it was ready (${code ?? signal})`)));
      child.on('message', (m) => {
        if (m.type === 'ready') resolve(m);
        else if (m.type === 'fence') {
          const fence = fences.get(m.id);
          fence?.waiting.delete(till);
          if (fence && !fence.waiting.size) fence.resolve();
        }
        else if (m.type === 'start') {
          const call = { till, seq: m.seq, startedAt: m.at };
          calls.push(call);
          open.set(`${till}/${m.seq}`, call);
          wake();
        } else if (m.type === 'end') {
          const call = open.get(`${till}/${m.seq}`);
          open.delete(`${till}/${m.seq}`);
          Object.assign(call, { endedAt: m.at, ms: m.ms, ok: m.ok, id: m.id, code: m.code, message: m.message });
          endedCount++;
          wake();
        }
      });
    }));
    child.send({ type: 'setup', till, jobs, module, settings, printer, size, document, pauseAfterFailureMs });
  }
  const kill = () => {
    for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  };
  let ready;
  try {
    ready = await Promise.all(readies);
  } catch (error) {
    kill();
    throw error;
  }
  return {
    calls,
    via: ready[0].via,
    bound: ready[0].bound,
    go() {
      for (const child of children) child.send({ type: 'go' });
    },
    endedCount: () => endedCount,
    ended: (n) => until(() => endedCount >= n),
    until,
    fence() {
      const id = ++lastFence;
      const waiting = new Set(children.map((_, till) => till).filter((till) => children[till].exitCode === null
        && children[till].signalCode === null));
      return new Promise((resolve) => {
        if (!waiting.size) return resolve();
        fences.set(id, { waiting, resolve });
        for (const till of waiting) children[till].send({ type: 'fence', id });
      }).finally(() => fences.delete(id));
    },
    async settle(deadlineOf = () => Infinity) {
      const all = Promise.all(exits);
      for (;;) {
        for (const call of open.values()) if (Date.now() >= deadlineOf(call)) children[call.till].kill('SIGKILL');
        let timer;
        const tick = new Promise((resolve) => { timer = setTimeout(resolve, 250, false); });
        const done = await Promise.race([all.then(() => true), tick]);
        clearTimeout(timer);
        if (done) return;
      }
    },
    perSecond() {
      const failed = calls.filter((c) => !c.ok);
      if (failed.length) throw new Error(`${failed.length} tills' jobs failed: ${failed[0].message}`);
      const first = Math.min(...calls.map((c) => c.startedAt));
      const last = Math.max(...calls.map((c) => c.endedAt));
      return calls.length / ((last - first) / 1000);
    },
    kill,
  };
}

// One till.
function serve() {
  let setup;
  let till;
  const send = (message) => new Promise((resolve) => process.send(message, resolve));
  process.on('message', async (m) => {
    if (m.type === 'setup') {
      setup = m;
      till = tillFunctions(m.module, m.settings);
      await send({ type: 'ready', via: till.via, bound: till.bound });
      return;
    }
    if (m.type === 'fence') {
      await send({ type: 'fence', id: m.id });
      return;
    }
    if (m.type !== 'go') return;
    const { jobs, printer, size, document, pauseAfterFailureMs } = setup;
    const shared = document ? (await import('node:fs')).readFileSync(document) : null;
    for (let seq = 1; seq <= jobs; seq++) {
      const data = shared ?? tillDocument(setup.till, seq, size);
      await send({ type: 'start', seq, at: now() });
      const started = performance.now();
      let result;
      try {
        const { id } = await till.functions.SubmitJobAsync(data, printer, { documentName: `till ${setup.till} job ${seq}` });
        result = { ok: true, id };
      } catch (error) {
        result = { ok: false, code: error.code, message: error.message };
      }
      await send({ type: 'end', seq, at: now(), ms: performance.now() - started, ...result });
      if (!result.ok && pauseAfterFailureMs) await new Promise((resolve) => setTimeout(resolve, pauseAfterFailureMs));
    }
    process.exit(0);
  });
  // Whoever started it is gone: nobody is left to report to.
  process.on('disconnect', () => process.exit(0));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) serve();
