'use strict';
// The 500 jobs of the Wine load run, made the same way from a seed on both
// sides: node.exe prints them, the Linux side checks what arrived. Sizes are
// mixed from one byte to 8 MiB; every job but the smallest starts with its
// number, and each has its own content.
const { randomSource } = require('../../../harness/random');

const BLOCK = 8 * 2 ** 20;

function mixedJobs(seed, count = 500) {
  const random = randomSource(seed).next;
  const block = Buffer.allocUnsafe(BLOCK + 4);
  for (let i = 0; i < block.length; i += 4) block.writeUInt32LE((random() * 2 ** 32) >>> 0, i);
  const jobs = [];
  for (let i = 0; i < count; i++) {
    const roll = random();
    const [low, high] = roll < 0.02 ? [1, 16] : roll < 0.4 ? [16, 1024]
      : roll < 0.8 ? [1024, 65536] : roll < 0.98 ? [65536, 2 ** 20] : [2 ** 20, BLOCK];
    const size = Math.floor(low * (high / low) ** random());
    const header = Buffer.from(`brindlecot load job ${i} of ${count}, seed ${seed}, ${size} bytes\n`);
    const offset = Math.floor(random() * (BLOCK - size));
    const body = block.subarray(offset, offset + size);
    jobs.push(size > header.length ? Buffer.concat([header, body.subarray(header.length)]) : Buffer.from(body));
  }
  return jobs;
}

module.exports = { mixedJobs };
