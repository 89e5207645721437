// The relay that stands for the network in front of the print server: what a
// test relies on when it holds, black-holes or cuts the link. Against an echo
// server, in this process and in a child of its own.
import assert from 'node:assert/strict';
import net from 'node:net';
import test from 'node:test';
import { spawnDelayRelay, startDelayRelay } from '../../harness/delay-relay.mjs';
import { sleep, waitFor } from '../../harness/proc.mjs';

async function echoServer(t) {
  const server = net.createServer((s) => {
    s.on('error', () => {});
    s.pipe(s);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => server.close());
  return server.address().port;
}

// A client connection that collects what comes back and how it ended.
async function client(port) {
  const socket = net.connect(port, '127.0.0.1');
  const seen = { data: Buffer.alloc(0), error: null, closed: false };
  socket.on('data', (chunk) => (seen.data = Buffer.concat([seen.data, chunk])));
  socket.on('error', (error) => (seen.error = error));
  socket.on('close', () => (seen.closed = true));
  await new Promise((resolve) => socket.once('connect', resolve));
  return { socket, seen, echoed: (length) => waitFor(`${length} bytes back`, () => seen.data.length >= length) };
}

for (const [how, start] of [['in this process', startDelayRelay], ['in a child', spawnDelayRelay]]) {
  test(`the relay ${how}`, async (t) => {
    const relay = await start({ targetPort: await echoServer(t), delayMs: 25 });
    t.after(() => relay.close());

    await t.test('delays each way and keeps every byte in order', async () => {
      const payload = Buffer.alloc(8 * 1024 * 1024, 0);
      for (let i = 0; i < payload.length; i++) payload[i] = (i * 131) % 251;
      const c = await client(relay.port);
      const sent = Date.now();
      c.socket.write(payload.subarray(0, 1));
      await c.echoed(1);
      // Timers never fire early, but Date.now() may round a millisecond away.
      assert.ok(Date.now() - sent >= 2 * 25 - 2, 'a round trip takes at least the delay twice');
      c.socket.write(payload.subarray(1));
      await c.echoed(payload.length);
      assert.ok(c.seen.data.equals(payload));
      c.socket.end();
    });

    await t.test('with handshake, a new connection costs one round trip more', async (t) => {
      const slow = await start({ targetPort: await echoServer(t), delayMs: 25, handshake: true });
      t.after(() => slow.close());
      const opened = Date.now();
      const c = await client(slow.port);
      c.socket.write('x');
      await c.echoed(1);
      assert.ok(Date.now() - opened >= 4 * 25 - 2, 'the handshake, then the data there and back');
      c.socket.end();
    });

    await t.test('a hold forwards nothing until it ends, then everything', async () => {
      const c = await client(relay.port);
      // Named, too: a spawned relay gets it over IPC, which knows no Infinity.
      await relay.hold(Infinity);
      c.socket.write('held');
      await sleep(200);
      assert.equal(c.seen.data.length, 0);
      assert.equal((await relay.counters()).held, true);
      await relay.resume();
      await c.echoed(4);
      assert.equal(c.seen.data.toString(), 'held');
      assert.equal(c.seen.error, null);
      c.socket.end();
    });

    await t.test('a drop swallows data and leaves that connection hanging; a new one works', async () => {
      const before = await relay.counters();
      const hung = await client(relay.port);
      const idle = await client(relay.port);
      await relay.drop();
      hung.socket.write('lost');
      await waitFor('the bytes to be swallowed', async () => (await relay.counters()).bytesSwallowed === before.bytesSwallowed + 4);
      await relay.resume();
      hung.socket.write('after');
      idle.socket.write('idle');
      await idle.echoed(4);
      const fresh = await client(relay.port);
      fresh.socket.write('fresh');
      await fresh.echoed(5);
      assert.equal(hung.seen.data.length, 0, 'the connection that lost bytes stays dead');
      assert.equal(hung.seen.closed, false, 'and is not closed either');
      assert.equal((await relay.counters()).poisoned, before.poisoned + 1);
      for (const c of [hung, idle, fresh]) c.socket.destroy();
    });

    await t.test('a cut resets every open connection', async () => {
      const a = await client(relay.port);
      const b = await client(relay.port);
      await waitFor('both to be relayed', async () => (await relay.counters()).open >= 2);
      await relay.cut();
      await waitFor('both to end', () => a.seen.closed && b.seen.closed);
      assert.equal(a.seen.error?.code, 'ECONNRESET');
      assert.equal(b.seen.error?.code, 'ECONNRESET');
    });
  });
}
