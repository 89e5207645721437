'use strict';
// The bytes to print: a file's, or standard input's.
const fs = require('node:fs');
const { InputError, UsageError } = require('./status');

const REASONS = { ENOENT: 'no such file', EACCES: 'permission denied', EISDIR: 'it is a directory' };

async function readInput(file, stdin) {
  if (file === undefined || file === '-') {
    if (file === undefined && stdin.isTTY) throw new UsageError('no FILE given and standard input is a terminal', 'print');
    const chunks = [];
    for await (const chunk of stdin) chunks.push(Buffer.from(chunk));
    const data = Buffer.concat(chunks);
    if (data.length === 0) throw new InputError('standard input is empty: nothing to print');
    return data;
  }
  let data;
  try {
    if (fs.statSync(file).isDirectory()) throw new InputError(`${file} is a directory, not a file`, 'EISDIR');
    data = fs.readFileSync(file);
  } catch (error) {
    if (error instanceof InputError) throw error;
    throw new InputError(`cannot read ${file}: ${REASONS[error.code] ?? error.message}`, error.code);
  }
  if (data.length === 0) throw new InputError(`${file} is empty: nothing to print`);
  return data;
}

module.exports = { readInput };
