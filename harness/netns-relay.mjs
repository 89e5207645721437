// A port of a network namespace made reachable from the machine's loopback,
// without an interface or a route added to the machine's own namespace. The
// listening socket is made on 127.0.0.1 in the machine's namespace and handed
// to this process (fd 3), which runs inside the other namespace: each
// connection accepted there is joined to the same port on that namespace's
// loopback. Traffic stays on the two loopbacks.
//
// Run as a script, inside the namespace:  node netns-relay.mjs PORT  (fd 3: the listener)
// Imported: reserveRelayPort() and startRelay().
import net from 'node:net';
import { fileURLToPath } from 'node:url';
import { isAlive, startDaemon } from './proc.mjs';

function relay(port) {
  const server = net.createServer({ allowHalfOpen: true }, (outer) => {
    const inner = net.connect({ host: '127.0.0.1', port, allowHalfOpen: true });
    // Each write passed on at once, as the two ends send it: held back for
    // the ACK of the one before (Nagle), an answer written in two parts
    // waits out the reader's delayed ACK, 40 ms, on a connection kept open.
    outer.setNoDelay(true);
    inner.setNoDelay(true);
    // Each side's end is passed on as a half close: HTTP clients and
    // AppSocket senders alike shut down their side and read the answer.
    outer.pipe(inner);
    inner.pipe(outer);
    const drop = () => {
      outer.destroy();
      inner.destroy();
    };
    outer.on('error', drop);
    inner.on('error', drop);
  });
  server.listen({ fd: 3 });
  process.on('SIGTERM', () => process.exit(0));
}

// A listener on a free port of the machine's loopback, kept until
// startRelay() hands it on, so that no one else takes the port meanwhile.
export function reserveRelayPort() {
  const server = net.createServer();
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

// Starts the relay for `reserved` (from reserveRelayPort) under `wrap`, the
// argv that enters the namespace, and closes this process's copy of the
// listener. Returns the relay's PID.
export function startRelay(reserved, { wrap, pidFile, logFile }) {
  const { port } = reserved.address();
  const argv = [...wrap, process.execPath, fileURLToPath(import.meta.url), String(port)];
  // Node keeps the listener's descriptor only on its handle.
  const pid = startDaemon(argv[0], argv.slice(1), { pidFile, logFile, extraFds: [reserved._handle.fd] });
  reserved.close();
  if (!isAlive(pid)) throw new Error(`relay exited; see ${logFile}`);
  return pid;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) relay(Number(process.argv[2]));
