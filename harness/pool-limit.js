'use strict';
// How many of the module's calls may hold worker-pool threads at once: half
// the pool libuv gives this process, at least one.
const { poolSize } = require('./pool-size');

function poolCallLimit(env = process.env) {
  return Math.max(1, Math.floor(poolSize(env) / 2));
}

module.exports = { poolCallLimit };
