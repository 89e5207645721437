'use strict';
// Asks for a password on the terminal, without echo, as lp and cancel do.
const { Interrupted } = require('./status');

// Whether standard input is a terminal that can still be read. A terminal
// already read to its end (print's input) has no more to give.
const canAskPassword = (stdin) => Boolean(stdin.isTTY) && typeof stdin.setRawMode === 'function' && !stdin.readableEnded;

// The password typed, or null when none can be asked (no terminal) or none
// was given (an empty line, Ctrl-D). Ctrl-C rejects with Interrupted.
function askPassword(stdin, stderr, prompt) {
  if (!canAskPassword(stdin)) return Promise.resolve(null);
  return new Promise((resolve, reject) => {
    let typed = [];
    const finish = (settle) => {
      stdin.removeListener('data', onData);
      stdin.setRawMode(false);
      stdin.pause();
      stderr.write('\n');
      settle();
    };
    function onData(chunk) {
      for (const char of String(chunk)) {
        if (char === '\r' || char === '\n') return finish(() => resolve(typed.length ? typed.join('') : null));
        if (char === '\x03') return finish(() => reject(new Interrupted()));
        if (char === '\x04' && !typed.length) return finish(() => resolve(null));
        if (char === '\x7f' || char === '\b') typed.pop();
        else if (char === '\x15') typed = [];
        else if (char >= ' ') typed.push(char);
      }
      return undefined;
    }
    // No echo before the prompt shows, so that nothing typed after it is seen.
    stdin.setRawMode(true);
    stdin.setEncoding?.('utf8');
    stderr.write(prompt);
    stdin.on('data', onData);
    stdin.resume();
  });
}

module.exports = { askPassword, canAskPassword };
