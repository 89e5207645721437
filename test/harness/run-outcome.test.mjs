// How a run tells what ended a host process, and where it looks for Wine's
// server: the cases that once failed runs by chance.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { host, HOSTS } from '../../harness/hosts.mjs';
import { suiteOutcome } from '../../harness/run-in-host.mjs';
import { serverSocketCandidates } from '../../harness/wine.mjs';

// The closing lines each runner prints, as they print them.
const SUMMARIES = {
  'node TAP': ['# tests 9\n# pass 7\n# fail 0\n# skipped 2\n', '# tests 9\n# pass 6\n# fail 1\n'],
  'node default reporter': ['ℹ tests 9\nℹ pass 7\nℹ fail 0\n', 'ℹ tests 9\nℹ pass 6\nℹ fail 1\n'],
  bun: [' 7 pass\n 2 skip\n 0 fail\nRan 9 tests across 1 file.\n', ' 6 pass\n 1 fail\n'],
  deno: ['ok | 7 passed (21 steps) | 0 failed | 2 ignored (7s)\n', 'FAILED | 6 passed | 1 failed (7s)\n'],
};
// A file whose tests all skip on that host still ends with a summary.
const ALL_SKIPPED = {
  'node TAP': '# tests 1\n# pass 0\n# fail 0\n# skipped 1\n',
  'node default reporter': 'ℹ tests 1\nℹ pass 0\nℹ fail 0\nℹ skipped 1\n',
  bun: ' 0 pass\n 1 skip\n 0 fail\nRan 1 test across 1 file.\n',
  deno: 'ok | 0 passed | 0 failed | 1 ignored (11ms)\n',
};
const runnerOf = (h) => (h.id.startsWith('deno') ? 'deno' : h.id.startsWith('bun') ? 'bun' : null);

test('every host reads its runner\'s summary: all passed, or not', () => {
  for (const h of HOSTS) {
    const kinds = runnerOf(h) ? [runnerOf(h)] : ['node TAP', 'node default reporter'];
    for (const kind of kinds) {
      const [passed, failed] = SUMMARIES[kind];
      assert.equal(h.allPassed(passed), true, `${h.id}, ${kind}: all passed`);
      assert.equal(h.allPassed(failed), false, `${h.id}, ${kind}: one failed`);
      assert.equal(h.allPassed(''), false, `${h.id}: no summary at all`);
      assert.equal(h.allPassed(ALL_SKIPPED[kind]), true, `${h.id}, ${kind}: every test skipped, none failed`);
    }
  }
});

test('what ended a suite\'s host process', () => {
  const deno = host(HOSTS.find((h) => h.id.startsWith('deno')).id);
  const node = host(HOSTS.find((h) => h.id.startsWith('node.exe')).id);
  const [passed, failed] = SUMMARIES.deno;
  const nodePassed = SUMMARIES['node TAP'][0];
  for (const [h, result, ok, text] of [
    [deno, { code: 0, output: passed }, true, /^passed$/],
    [deno, { code: 1, output: failed }, false, /^failed \(exited with 1\)$/],
    [deno, { code: null, signal: 'SIGSEGV', output: failed }, false, /^failed \(ended by SIGSEGV\)$/],
    // Died before the summary: a crash mid-run, whatever the host.
    [deno, { code: null, signal: 'SIGSEGV', output: 'running 9 tests\n' }, false, /ended by SIGSEGV/],
    [node, { code: null, signal: 'SIGSEGV', output: nodePassed }, false, /^no test failed, then node\.exe \S+ ended by SIGSEGV at exit$/],
    [node, { code: 3, output: nodePassed }, false, /then node\.exe \S+ exited with 3 at exit$/],
    [deno, { code: null, signal: 'SIGKILL', timedOut: true, output: '' }, false, /^timed out after 300 s$/],
  ]) {
    const outcome = suiteOutcome(h, result, 300000);
    assert.equal(outcome.ok, ok, `${h.id} ${JSON.stringify(result)}`);
    assert.match(outcome.text, text);
  }
  // A signal the host is known for under its Wine, after every test passed:
  // said, and not a failure; any other signal, or another Wine, still fails.
  const known = { ...deno, exitFault: { wine: deno.wine, signal: 'SIGSEGV', why: 'a fault of the host' } };
  assert.deepEqual(suiteOutcome(known, { code: null, signal: 'SIGSEGV', output: passed }, 1000).ok, true);
  assert.match(suiteOutcome(known, { code: null, signal: 'SIGSEGV', output: passed }, 1000).text,
    /no test failed, then deno\.exe \S+ ended by SIGSEGV at exit, as it does under wine10 without this module/);
  // A file whose tests all skip on deno (it needs node.exe, say) ends the same way.
  assert.equal(suiteOutcome(known, { code: null, signal: 'SIGSEGV', output: ALL_SKIPPED.deno }, 1000).ok, true);
  assert.equal(suiteOutcome(known, { code: null, signal: 'SIGABRT', output: passed }, 1000).ok, false);
  assert.equal(suiteOutcome({ ...known, wine: 'wine8' }, { code: null, signal: 'SIGSEGV', output: passed }, 1000).ok, false);
  assert.equal(suiteOutcome(known, { code: null, signal: 'SIGSEGV', output: failed }, 1000).ok, false);
});

test('Wine\'s server socket is looked for under /tmp and $TMPDIR', (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wine-socket-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const prefix = path.join(dir, 'prefix');
  fs.mkdirSync(prefix);
  fs.writeFileSync(path.join(prefix, 'wineserver'), 'wine-AbC123\n'); // Debian's build names its folder here
  const st = fs.statSync(prefix);
  const leaf = `server-${st.dev.toString(16)}-${st.ino.toString(16)}`;
  const wine = { root: '/', prefix, env: { TMPDIR: '/var/tmp/ci-job' } };
  const found = serverSocketCandidates(wine);
  for (const socket of [
    `/tmp/.wine-${process.getuid()}/${leaf}/socket`,
    `/tmp/wine-AbC123/${leaf}/socket`,
    `/var/tmp/ci-job/wine-AbC123/${leaf}/socket`,
  ]) assert.ok(found.includes(socket), `${socket} not among ${found.join(', ')}`);
  // A Wine in a root of its own names the folders outside it.
  assert.deepEqual(serverSocketCandidates({ ...wine, tmpDirs: ['/x/tmp'] }),
    [`/x/tmp/.wine-${process.getuid()}/${leaf}/socket`, `/x/tmp/wine-AbC123/${leaf}/socket`]);
});
