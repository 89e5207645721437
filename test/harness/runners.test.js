'use strict';
// Every runner hands node --test files, never a folder: Node 18 and 20 search
// a folder for test files, Node 22 and later run it as a file and fail.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { REPO } = require('../../harness/paths');

// The arguments after each `node --test` in a shell command line, up to the
// end of that command.
function testArguments(commandLine) {
  const found = [];
  for (const m of commandLine.matchAll(/\bnode\s+(?:--[\w-]+(?:=\S+)?\s+)*--test\b([^;&|\n]*)/g)) {
    found.push(m[1].split(/\s+/).filter((arg) => arg && !arg.startsWith('-')));
  }
  return found;
}

function runnerCommandLines() {
  const { scripts } = JSON.parse(fs.readFileSync(path.join(REPO, 'package.json'), 'utf8'));
  const lines = Object.entries(scripts).map(([name, line]) => [`package.json "${name}"`, line]);
  for (const name of fs.readdirSync(path.join(REPO, 'scripts')).filter((n) => n.endsWith('.sh'))) {
    // Continued lines joined, so that a command's arguments stay together.
    const text = fs.readFileSync(path.join(REPO, 'scripts', name), 'utf8').replace(/\\\n/g, ' ');
    lines.push([`scripts/${name}`, text]);
  }
  return lines;
}

const isFolder = (arg) => arg.endsWith('/') || fs.statSync(path.join(REPO, arg), { throwIfNoEntry: false })?.isDirectory();

test('no runner passes a folder to node --test', () => {
  const runs = runnerCommandLines().flatMap(([where, line]) => testArguments(line).map((args) => [where, args]));
  for (const runner of ['package.json "test:package"', 'scripts/test-sim.sh']) {
    assert.ok(runs.some(([where]) => where === runner), `the scan missed ${runner}`);
  }
  for (const [where, args] of runs) {
    assert.ok(args.length > 0, `${where}: node --test without files`);
    for (const arg of args) assert.ok(!isFolder(arg), `${where} passes the folder ${arg}`);
  }
});

test('the scan reads a folder where there is one', () => {
  for (const [line, folders] of [
    ['node --test test/script/ test/hardening/x.test.js', ['test/script/']],
    ['timeout 15m node --test test/build && echo', ['test/build']],
    ['node --expose-gc --test test/build/*.test.js', []],
  ]) {
    assert.deepEqual(testArguments(line).flat().filter(isFolder), folders, line);
  }
});
