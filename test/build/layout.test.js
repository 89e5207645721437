'use strict';
// Who may load whom: test/, bench/ and scripts/ share code only through
// harness/, which loads none of them. A relative require, import or
// import.meta URL that crosses the line fails here with the file that does it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { REPO } = require('../../harness/paths');

const FORBIDDEN = {
  harness: ['bench', 'scripts', 'test'],
  test: ['bench', 'scripts'],
  bench: ['scripts', 'test'],
};

const SPECIFIER = /(?:require\(|import\(|\bfrom\s+|^\s*import\s+|new URL\()\s*(['"])(\.{1,2}\/[^'"]*)\1/gm;

function sources(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const file = path.join(dir, entry.name);
    if (entry.isDirectory()) return entry.name === 'node_modules' ? [] : sources(file);
    return /\.(c|m)?js$/.test(entry.name) ? [file] : [];
  });
}

// [file, the top folder its relative specifier lands in] for every crossing.
function crossings(top) {
  const found = [];
  for (const file of sources(path.join(REPO, top))) {
    for (const [, , specifier] of fs.readFileSync(file, 'utf8').matchAll(SPECIFIER)) {
      const landed = path.relative(REPO, path.resolve(path.dirname(file), specifier)).split(path.sep)[0];
      if (FORBIDDEN[top].includes(landed)) found.push(`${path.relative(REPO, file)} -> ${specifier}`);
    }
  }
  return found;
}

test('test/, bench/ and scripts/ meet only in harness/', async (t) => {
  for (const top of Object.keys(FORBIDDEN)) {
    await t.test(`${top}/ loads nothing from ${FORBIDDEN[top].join(', ')}`, () => {
      assert.deepEqual(crossings(top), []);
    });
  }
});
