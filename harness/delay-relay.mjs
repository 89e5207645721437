// A TCP relay that stands for a slow, unreliable network between a client and
// a server on loopback (this kernel has no netem): every chunk is forwarded
// after `delayMs` in each direction, and a test can stall the link, black-hole
// it or reset its connections.
//
//   hold(ms)  nothing is forwarded for ms (Infinity: until resume()); data keeps
//             arriving, is buffered (the senders block once the buffer is full)
//             and goes through, in order, when the hold ends. No connection is
//             reset.
//   drop(ms)  for ms, every byte that arrives is swallowed; a connection that
//             lost a byte hangs for the rest of its life (a stream with a gap is
//             no stream), so its peers wait until they give up. Connections that
//             stayed idle, and those opened after the drop, are unharmed.
//   resume()  ends a hold or a drop now.
//   cut()     resets every open connection, both ends.
//   counters() what went through, and `waitingUp`: the bytes from clients
//             that wait to be forwarded (a request sent during a hold).
//
// The kernel completes a client's TCP handshake with the relay at once, so a
// new connection costs no round trip here unless `handshake` is set: then a
// connection's bytes reach the server no sooner than one round trip after it
// was accepted, as over a real link of that delay.
//
// startDelayRelay() runs it in this process. spawnDelayRelay() runs it in a
// child of its own, so that a synchronous call in this process (which blocks
// its event loop) still has a link; the child ends with its parent. Both give
// the same object, whose controls return promises.
//
// Run as a script it is that child:  node delay-relay.mjs (options come over IPC)
import { fork } from 'node:child_process';
import net from 'node:net';
import { fileURLToPath } from 'node:url';

// Bytes buffered per direction before the sender is made to wait.
const HIGH_WATER = 4 * 1024 * 1024;

class Relay {
  constructor({ targetHost = '127.0.0.1', targetPort, delayMs = 10, handshake = false }) {
    if (!targetPort) throw new Error('delay relay: targetPort is required');
    this.target = { host: targetHost, port: targetPort };
    this.delayMs = delayMs;
    this.handshake = handshake;
    this.holdUntil = 0;
    this.dropUntil = 0;
    this.pipes = new Set();
    this.count = {
      connections: 0, bytesUp: 0, bytesDown: 0, bytesSwallowed: 0, poisoned: 0, reset: 0, holds: 0, drops: 0, cuts: 0,
    };
    this.server = net.createServer((client) => this.connect(client));
  }

  listen(port = 0, host = '127.0.0.1') {
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, host, () => resolve(this.server.address().port));
    });
  }

  connect(client) {
    this.count.connections++;
    const server = net.connect(this.target);
    const pipe = { client, server, poisoned: false, lanes: [] };
    this.pipes.add(pipe);
    for (const [from, to, counter] of [[client, server, 'bytesUp'], [server, client, 'bytesDown']]) {
      from.setNoDelay(true);
      // The client's first bytes leave when its handshake would have ended.
      const notBefore = from === client && this.handshake ? Date.now() + 2 * this.delayMs : 0;
      const lane = { from, to, counter, queue: [], bytes: 0, timer: null, ended: false, notBefore };
      pipe.lanes.push(lane);
      from.on('data', (chunk) => this.arrive(pipe, lane, chunk));
      from.on('end', () => { lane.ended = true; this.pump(pipe, lane); });
      // A reset or a refused connection on one side resets the other.
      from.on('error', () => to.resetAndDestroy());
      to.on('drain', () => this.pump(pipe, lane));
      // Once one side is gone nobody waits on the other any more, even on a
      // connection that hangs.
      from.on('close', () => {
        // What was still on its way to it can go nowhere.
        for (const l of pipe.lanes.filter((l) => l.to === from)) {
          clearTimeout(l.timer);
          l.queue.length = 0;
        }
        if (pipe.poisoned) to.destroy();
        if (client.destroyed && server.destroyed) this.pipes.delete(pipe);
      });
    }
  }

  arrive(pipe, lane, chunk) {
    if (pipe.poisoned || Date.now() < this.dropUntil) {
      if (!pipe.poisoned) this.count.poisoned++;
      pipe.poisoned = true;
      lane.queue.length = 0;
      lane.bytes = 0;
      this.count.bytesSwallowed += chunk.length;
      return;
    }
    lane.queue.push({ chunk, due: Math.max(Date.now(), lane.notBefore) + this.delayMs });
    lane.bytes += chunk.length;
    if (lane.bytes > HIGH_WATER) lane.from.pause();
    this.pump(pipe, lane);
  }

  // Writes every chunk that is due, unless the link is held or the receiver
  // is full, and sets a timer for the next one.
  pump(pipe, lane) {
    clearTimeout(lane.timer);
    lane.timer = null;
    if (pipe.poisoned) return;
    const now = Date.now();
    if (now < this.holdUntil) {
      if (this.holdUntil !== Infinity) lane.timer = setTimeout(() => this.pump(pipe, lane), this.holdUntil - now);
      return;
    }
    while (lane.queue.length && lane.queue[0].due <= now && !lane.to.writableNeedDrain) {
      const { chunk } = lane.queue.shift();
      lane.bytes -= chunk.length;
      this.count[lane.counter] += chunk.length;
      if (!lane.to.destroyed) lane.to.write(chunk);
    }
    if (lane.bytes <= HIGH_WATER && lane.from.isPaused()) lane.from.resume();
    if (lane.queue.length) {
      if (!lane.to.writableNeedDrain) lane.timer = setTimeout(() => this.pump(pipe, lane), lane.queue[0].due - now);
    } else if (lane.ended && !lane.to.writableEnded) {
      lane.to.end();
    }
  }

  wakeAll() {
    for (const pipe of this.pipes) for (const lane of pipe.lanes) this.pump(pipe, lane);
  }

  // Infinity reaches a spawned relay as null (IPC speaks JSON).
  hold(ms = Infinity) {
    this.count.holds++;
    this.holdUntil = Date.now() + (ms ?? Infinity);
    this.wakeAll();
  }

  drop(ms = Infinity) {
    this.count.drops++;
    this.dropUntil = Date.now() + (ms ?? Infinity);
  }

  resume() {
    this.holdUntil = 0;
    this.dropUntil = 0;
    this.wakeAll();
  }

  setDelay(ms) {
    this.delayMs = ms;
  }

  cut() {
    this.count.cuts++;
    for (const { client, server } of this.pipes) {
      this.count.reset++;
      client.resetAndDestroy();
      server.resetAndDestroy();
    }
    this.pipes.clear();
  }

  counters() {
    let waitingUp = 0;
    for (const pipe of this.pipes) waitingUp += pipe.lanes.find((l) => l.counter === 'bytesUp').bytes;
    return { ...this.count, open: this.pipes.size, waitingUp, delayMs: this.delayMs, handshake: this.handshake,
      held: Date.now() < this.holdUntil, dropping: Date.now() < this.dropUntil };
  }

  close() {
    this.cut();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
}

const CONTROLS = ['hold', 'drop', 'resume', 'cut', 'setDelay', 'counters'];

// The relay in this process, listening on `port` (0: a free one) of
// 127.0.0.1, forwarding to targetHost:targetPort with { delayMs, handshake }:
// { port, pid, hold, drop, resume, cut, setDelay, counters, close }.
export async function startDelayRelay({ port = 0, ...options }) {
  const relay = new Relay(options);
  const listening = await relay.listen(port);
  const api = { port: listening, pid: process.pid, close: () => relay.close() };
  for (const name of CONTROLS) api[name] = async (...args) => relay[name](...args);
  return api;
}

// The relay in a child process: the same object; pid is the child's.
export async function spawnDelayRelay({ port = 0, ...options }) {
  const child = fork(fileURLToPath(import.meta.url), [], { stdio: ['ignore', 'inherit', 'inherit', 'ipc'] });
  let next = 0;
  const waiting = new Map();
  const gone = new Promise((resolve) => child.once('exit', resolve));
  child.on('message', ({ id, value, error }) => {
    const w = waiting.get(id);
    waiting.delete(id);
    if (error) w?.reject(new Error(`delay relay: ${error}`));
    else w?.resolve(value);
  });
  child.once('exit', (code, signal) => {
    for (const w of waiting.values()) w.reject(new Error(`delay relay exited (${code ?? signal})`));
    waiting.clear();
  });
  // The child and its channel keep this process alive only while a control
  // waits for its answer.
  child.unref();
  const call = (name, ...args) => new Promise((resolve, reject) => {
    if (!child.connected) return reject(new Error('delay relay is not running'));
    const id = ++next;
    waiting.set(id, { resolve, reject });
    child.channel.ref();
    child.send({ id, name, args });
  }).finally(() => {
    if (waiting.size === 0) child.channel?.unref();
  });
  const listening = await call('start', { port, ...options });
  const api = {
    port: listening,
    pid: child.pid,
    async close() {
      if (child.connected) await call('close').catch(() => {});
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      child.ref();
      await gone;
    },
  };
  for (const name of CONTROLS) api[name] = (...args) => call(name, ...args);
  return api;
}

function serveOverIpc() {
  let relay;
  process.on('message', async ({ id, name, args }) => {
    try {
      let value;
      if (name === 'start') {
        relay = new Relay(args[0]);
        value = await relay.listen(args[0].port);
      } else if (name === 'close') {
        await relay.close();
        process.send({ id }, () => process.exit(0));
        return;
      } else {
        value = relay[name](...args);
      }
      process.send({ id, value });
    } catch (error) {
      process.send({ id, error: error.message });
    }
  });
  // The parent went away: nothing is left to relay for.
  process.on('disconnect', () => process.exit(0));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) serveOverIpc();
