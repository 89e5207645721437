'use strict';
// The watcher a program holds: an EventEmitter whose listeners get every
// event as it happens, and an async iterable: its first iterator gets the
// events from the watcher's start, any other from its own, and a slow
// reader's state events are replaced by the latest (queue.js).
const { EventEmitter } = require('node:events');
const { Tracker } = require('./tracker');
const { EventQueue } = require('./queue');

const finished = () => Promise.resolve({ value: undefined, done: true });

// One iterator's events not yet taken, and its next() calls waiting for one.
class Reader {
  queue = new EventQueue();
  waiting = [];
  ended = false;

  push(event) {
    if (this.waiting.length) this.waiting.shift()({ value: event, done: false });
    else this.queue.push(event);
  }

  end() {
    this.ended = true;
    this.queue.clear();
    while (this.waiting.length) this.waiting.shift()({ value: undefined, done: true });
  }

  next() {
    if (this.queue.length) return Promise.resolve({ value: this.queue.shift(), done: false });
    if (this.ended) return finished();
    return new Promise((resolve) => this.waiting.push(resolve));
  }
}

class PrinterWatcher extends EventEmitter {
  #handle = null;
  #tracker;
  #readers = new Set();
  // The first iterator's events are kept from the start, so that a program
  // may await something else before its for await loop and miss nothing.
  #first = new Reader();
  #closed = false;
  #mode;

  // open(onBatch) -> the engine's handle; getJob(printer, id) -> Promise of GetJob's answer.
  constructor(open, getJob, { jobs }) {
    super();
    this.#readers.add(this.#first);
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
      queueMicrotask(() => {
        throw error;
      });
    }
    for (const reader of this.#readers) reader.push(event);
  }

  // Leaving a for await loop (break, return, a throw) closes the watcher, as
  // it destroys a stream: nothing else could close it then.
  [Symbol.asyncIterator]() {
    let reader = this.#first;
    this.#first = null;
    if (!reader) {
      reader = new Reader();
      if (this.#closed) reader.end();
      else this.#readers.add(reader);
    }
    const iterator = {
      next: () => reader.next(),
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
