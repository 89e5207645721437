'use strict';
// 100,000 async jobs on the simulated spooler, queued at once in two halves:
// every one settles, every one reaches the spooler whole, and memory comes
// back. A job that leaked its copy (4 KiB here) or its worker would show in
// the C heap, which is measured directly: RSS alone would hide a small leak
// behind the pages the allocator keeps.
const test = require('node:test');
const assert = require('node:assert/strict');
const v8 = require('node:v8');
const vm = require('node:vm');
const target = require('../../harness/target');

const { PrintBufferToPrinterAsync } = target.brindlecot;
const sim = target.sim;

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');
const underAsan = /libasan|clang_rt\.asan/.test(process.env.LD_PRELOAD ?? '');

const JOBS = 100000;
const SIZE = 4096;
const PRINTER = 'load printer';
const MiB = 2 ** 20;

function fresh() {
  sim.reset();
  sim.addPrinter(PRINTER, { keep: false });
}

// Backing stores of collected buffers are freed after the collection, on
// the next turns of the loop; a few rounds let that finish.
async function measure() {
  for (let round = 0; round < 5; round++) {
    gc();
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  const rss = process.memoryUsage().rss;
  const heap = sim.heapInUse();
  sim.trimMemory();
  return { rss, heap, trimmedRss: process.memoryUsage().rss };
}

async function printAll(count, firstTag) {
  const settled = await Promise.allSettled(
    Array.from({ length: count }, (_, i) =>
      PrintBufferToPrinterAsync(Buffer.alloc(SIZE, (firstTag + i) & 0xff), PRINTER)),
  );
  const rejected = settled.filter((s) => s.status === 'rejected');
  assert.equal(rejected.length, 0, `${rejected.length} rejected, first: ${rejected[0]?.reason?.message}`);
  const jobs = sim.jobs();
  assert.equal(jobs.length, count);
  assert.ok(jobs.every((job) => job.ended && job.size === SIZE), 'a job was cut short');
  assert.equal(sim.openHandles(), 0);
  assert.equal(sim.openMessageBuffers(), 0);
}

test(`${JOBS} async jobs settle and give their memory back`, {
  skip: target.skipUnless('memoryStats', 'handleCount', 'jobRecords'),
}, async (t) => {
  fresh();
  await printAll(1000, 0); // warm-up: the pool threads, the module, the JIT
  fresh();
  const start = await measure();
  await printAll(JOBS / 2, 0);
  fresh();
  const half = await measure();
  await printAll(JOBS / 2, JOBS / 2);
  fresh();
  const end = await measure();

  const mib = (n) => `${(n / MiB).toFixed(1)} MiB`;
  t.diagnostic(`C heap in use: ${mib(start.heap)} at the start, ${mib(half.heap)} after ` +
    `${JOBS / 2} jobs, ${mib(end.heap)} after ${JOBS}`);
  t.diagnostic(`RSS: ${mib(start.rss)} at the start, ${mib(end.rss)} at the end ` +
    `(${mib(start.trimmedRss)} and ${mib(end.trimmedRss)} once freed pages are returned)`);
  if (underAsan) return; // ASan's quarantine holds freed memory on purpose

  // The first half may raise high-water marks (queues, tables); the second
  // half must add nothing that grows with the number of jobs: a leaked copy
  // would keep SIZE bytes a job (the copies' backing stores are C heap too),
  // a leaked worker some hundreds. Bytes a job, not times: load cannot move
  // them. RSS is only reported: the script heap moves it by up to 140 MiB
  // from one Node to the next, and it says nothing the C heap does not.
  const perJob = (n) => n / (JOBS / 2);
  assert.ok(perJob(half.heap - start.heap) < SIZE / 8,
    `the first ${JOBS / 2} jobs kept ${mib(half.heap - start.heap)}`);
  assert.ok(perJob(end.heap - half.heap) < 64,
    `the second ${JOBS / 2} jobs kept ${mib(end.heap - half.heap)}, ${perJob(end.heap - half.heap).toFixed(0)} bytes a job`);
});
