// cupsd's backends run as lp and must reach the spool: a private TMPDIR
// (mktemp -d makes it 0700) cannot hold the rig's cupsd.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import { cupsBaseDir } from '../../harness/cups.mjs';

test('cupsd\'s folder stays in TMPDIR only where lp can reach it', (t) => {
  const parent = fs.mkdtempSync(path.join('/tmp', 'cups-base-'));
  t.after(() => fs.rmSync(parent, { recursive: true, force: true }));
  fs.chmodSync(parent, 0o755);
  const open = path.join(parent, 'open');
  const private_ = path.join(parent, 'private');
  const below = path.join(private_, 'open-below');
  fs.mkdirSync(open, { mode: 0o755 });
  fs.mkdirSync(private_, { mode: 0o700 });
  fs.mkdirSync(below, { mode: 0o755 });
  fs.chmodSync(open, 0o755);
  fs.chmodSync(private_, 0o700);
  assert.equal(cupsBaseDir(open), open);
  assert.equal(cupsBaseDir(private_), '/tmp');
  assert.equal(cupsBaseDir(below), '/tmp', 'a private folder above counts too');
});
