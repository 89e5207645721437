'use strict';
// What a watcher's listeners heard, for the tests that drive a real engine
// (the simulator's, Wine's): every event in order, and a cursor over them.
// node: built-ins only, so that a test in a Windows host requires it too.
const assert = require('node:assert/strict');

const EVENT_TYPES = ['printer', 'job', 'added', 'removed', 'ready', 'unreachable', 'reachable'];

// next(match) resolves with the first event after the one found last;
// rest() gives the events from the cursor on.
function recordEvents(watcher) {
  const events = [];
  let cursor = 0;
  let waiting = null;
  const look = () => {
    if (!waiting) return;
    for (let i = cursor; i < events.length; ++i) {
      if (waiting.match(events[i])) {
        cursor = i + 1;
        const { resolve } = waiting;
        waiting = null;
        resolve(events[i]);
        return;
      }
    }
  };
  for (const type of EVENT_TYPES) {
    watcher.on(type, (event) => {
      assert.equal(event.type, type);
      events.push(event);
      look();
    });
  }
  return {
    events,
    next(match) {
      return new Promise((resolve) => {
        waiting = { match, resolve };
        look();
      });
    },
    rest: () => events.slice(cursor),
  };
}

// The printer event GetPrinterInfo's answer stands for now.
function printerNow(brindlecot, name) {
  const { status, message, jobs } = brindlecot.GetPrinterInfo(name);
  return { type: 'printer', name, status, message, jobs };
}

module.exports = { EVENT_TYPES, recordEvents, printerNow };
