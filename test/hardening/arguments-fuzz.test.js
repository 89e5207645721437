'use strict';
// A short run of the argument fuzz (test/fuzz/arguments.js); `npm run fuzz`
// makes the long one. BRINDLECOT_FUZZ_SEED replays a reported seed.
const test = require('node:test');
const target = require('../../harness/target');
const { runArgumentFuzz } = require('../fuzz/arguments');

const seed = process.env.BRINDLECOT_FUZZ_SEED
  ? Number(process.env.BRINDLECOT_FUZZ_SEED)
  : Math.floor(Math.random() * 2 ** 32);

test('random argument pairs meet only the documented outcomes', {
  skip: target.skipUnless('handleCount', 'jobRecords'),
}, async (t) => {
  const stats = await runArgumentFuzz({ pairs: 20000, seed });
  t.diagnostic(`seed ${seed}: ${stats.pairs} pairs, ${stats.calls} calls, ${stats.typeErrors} TypeErrors, ` +
    `${stats.contractErrors} contract Errors, ${stats.printed} printed, ${stats.refused} refused`);
});
