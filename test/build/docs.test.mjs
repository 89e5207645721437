// The tested-hosts page is made from the pinned versions: it must say what
// they say (node docs/hosts.mjs rewrites it).
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { HOSTS_MD, hostsMarkdown } from '../../docs/hosts.mjs';

test('docs/hosts.md is what docs/hosts.mjs makes of the pinned hosts', () => {
  assert.equal(fs.readFileSync(HOSTS_MD, 'utf8'), hostsMarkdown(), 'run node docs/hosts.mjs');
});
