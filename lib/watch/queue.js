'use strict';
// The events an async iterator has not taken yet. A reader that falls behind
// holds at most one event per printer and per unfinished job, a bounded
// number of job ends, and a few others:
// - a printer's or a job's event replaces the one not yet taken, in its place;
//   `removed` closes the printer's place, so that a state after it comes after it;
// - `added` then `removed` of one name, neither taken, leave nothing (the
//   reader knew the printer absent, and it is);
// - a new `unreachable` while one is not taken replaces it, and the
//   `reachable` between them goes;
// - past MAX_ENDS job ends not taken, the oldest of them goes.

const MAX_ENDS = 1000;

class EventQueue {
  constructor() {
    this.head = null;
    this.tail = null;
    this.length = 0;
    this.places = new Map(); // 'p' or 'j' key -> the node whose event is replaced
    this.added = new Map(); // name -> its `added` node
    this.ends = new Set(); // nodes of ended jobs, oldest first
    this.outage = null; // the `unreachable` node not taken
    this.back = null; // the `reachable` node not taken
  }

  push(event) {
    switch (event.type) {
      case 'printer': return this.place(`p\0${event.name}`, event);
      case 'job': return this.place(`j\0${event.printer}\0${event.id}`, event);
      case 'added':
        this.added.set(event.name, this.append(event));
        return undefined;
      case 'removed': return this.removed(event);
      case 'unreachable':
        if (this.outage) {
          if (this.back) this.unlink(this.back);
          this.outage.event = event;
        } else {
          this.outage = this.append(event);
          this.back = null; // a `reachable` before it stays
        }
        return undefined;
      case 'reachable':
        this.back = this.append(event);
        return undefined;
      default:
        this.append(event);
        return undefined;
    }
  }

  shift() {
    const node = this.head;
    if (!node) return undefined;
    this.unlink(node);
    return node.event;
  }

  clear() {
    while (this.head) this.unlink(this.head);
  }

  place(key, event) {
    let node = this.places.get(key);
    if (node) node.event = event;
    else this.places.set(key, (node = this.append(event, key)));
    if (event.type === 'job' && event.done && !this.ends.has(node)) {
      this.ends.add(node);
      if (this.ends.size > MAX_ENDS) this.unlink(this.ends.values().next().value);
    }
  }

  removed(event) {
    const key = `p\0${event.name}`;
    const added = this.added.get(event.name);
    if (added) {
      const state = this.places.get(key);
      if (state) this.unlink(state);
      this.unlink(added);
      return;
    }
    this.places.delete(key);
    this.append(event);
  }

  append(event, key = null) {
    const node = { event, key, prev: this.tail, next: null };
    if (this.tail) this.tail.next = node;
    else this.head = node;
    this.tail = node;
    this.length += 1;
    return node;
  }

  unlink(node) {
    if (node.prev) node.prev.next = node.next;
    else this.head = node.next;
    if (node.next) node.next.prev = node.prev;
    else this.tail = node.prev;
    node.prev = null;
    node.next = null;
    this.length -= 1;
    if (node.key !== null && this.places.get(node.key) === node) this.places.delete(node.key);
    if (node.event.type === 'added' && this.added.get(node.event.name) === node) this.added.delete(node.event.name);
    this.ends.delete(node);
    if (this.outage === node) this.outage = null;
    if (this.back === node) this.back = null;
  }
}

module.exports = { EventQueue, MAX_ENDS };
