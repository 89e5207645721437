'use strict';
// The watcher a program holds: an EventEmitter whose listeners get every
// event as it happens, and an async iterable whose readers each get the
// events from the moment they start, a slow reader's state events replaced
// by the latest (queue.js).
const { EventEmitter } = require('node:events');
const { Tracker } = require('./tracker');
const { EventQueue } = require('./queue');

const finished = () => Promise.resolve({ value: undefined, done: true });

class PrinterWatcher extends EventEmitter {
  #handle = null;
  #tracker;
  #readers = new Set();
  #closed = false;
  #mode;

  // open(onBatch) -> the engine's handle; getJob(printer, id) -> Promise of GetJob's answer.
  constructor(open, getJob, { jobs }) {
    super();
    this.#tracker = new Tracker({ jobs, getJob, deliver: (event) => this.#deliver(event) });
    this.#handle = open((batch) => this.#tracker.take(batch));
    this.#mode = this.#handle.mode;
  }

  /** 'notify', 'subscription', 'long-poll' or 'polling': how the spooler is watched now. */
  get mode() {
    if (!this.#closed) this.#mode = this.#handle.mode;
    return this.#mode;
  }

  close() {
    if (this.#closed) return;
    this.#mode = this.#handle.mode;
    this.#closed = true;
    this.#tracker.close();
    this.#handle.close();
    for (const reader of this.#readers) reader.end();
    this.#readers.clear();
  }

  ref() {
    if (!this.#closed) this.#handle.ref();
    return this;
  }

  unref() {
    if (!this.#closed) this.#handle.unref();
    return this;
  }

  #deliver(event) {
    try {
      this.emit(event.type, event);
    } catch (error) {
      // A listener's fault is the program's, thrown as its own; the watch
      // goes on, and the other listeners and readers still get the event.
      process.nextTick(() => {
        throw error;
      });
    }
    for (const reader of this.#readers) reader.push(event);
  }

  // Leaving a for await loop (break, return, a throw) closes the watcher, as
  // it destroys a stream: nothing else could close it then.
  [Symbol.asyncIterator]() {
    const queue = new EventQueue();
    const waiting = [];
    let ended = this.#closed;
    const reader = {
      push(event) {
        if (waiting.length) waiting.shift()({ value: event, done: false });
        else queue.push(event);
      },
      end() {
        ended = true;
        queue.clear();
        while (waiting.length) waiting.shift()({ value: undefined, done: true });
      },
    };
    if (!ended) this.#readers.add(reader);
    const iterator = {
      next() {
        if (queue.length) return Promise.resolve({ value: queue.shift(), done: false });
        if (ended) return finished();
        return new Promise((resolve) => waiting.push(resolve));
      },
      return: () => {
        this.close();
        return finished();
      },
      [Symbol.asyncIterator]() {
        return iterator;
      },
    };
    return iterator;
  }
}

module.exports = { PrinterWatcher };
