'use strict';
// How many threads libuv gives this process's worker pool, read as libuv
// reads UV_THREADPOOL_SIZE: unset 4, else its leading integer, 0 (or no
// number) taken as 1, and at most 1024.
function poolSize(env = process.env) {
  const value = env.UV_THREADPOOL_SIZE;
  if (value === undefined) return 4;
  const asked = parseInt(value, 10) || 0;
  if (asked === 0) return 1;
  return asked < 0 || asked > 1024 ? 1024 : asked; // libuv's count is unsigned
}

module.exports = { poolSize };
