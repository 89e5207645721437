'use strict';
// The spooler a command talks to: the module's own functions, or a Spooler
// bound to --server, --encryption and --user. A server that asks for a
// password gets one asked on the terminal, once, and the call is made again.

const FUNCTIONS = ['GetPrintersAsync', 'GetPrinterInfoAsync', 'SubmitJobAsync', 'GetJobsAsync', 'GetJobAsync',
  'CancelJobAsync', 'WaitForJobAsync'];

class NoSpooler extends Error {}

function bound(module, settings) {
  if (typeof module.Spooler !== 'function') {
    throw new NoSpooler('this brindlecot module cannot be given a server, encryption or user (it has no Spooler)');
  }
  return new module.Spooler(settings);
}

// settings: { server?, encryption?, user? }, none of them undefined.
// askPassword(error) -> the password, or null for none.
// The spooler's functions, and:
//   WatchPrinters(printers, options)  a watcher, through the same settings
//   withPassword(error)               after ERR_AUTH_REQUIRED: asks once; true
//                                     when what follows goes with the password
function connect(module, settings, askPassword) {
  let target = Object.keys(settings).length ? bound(module, settings) : module;
  let asked = false;
  const withPassword = async (error) => {
    if (error?.code !== 'ERR_AUTH_REQUIRED' || asked || typeof module.Spooler !== 'function') return false;
    asked = true;
    const password = await askPassword(error);
    if (password === null) return false;
    target = new module.Spooler({ ...settings, password });
    return true;
  };
  const spooler = { withPassword };
  for (const name of FUNCTIONS) {
    spooler[name] = async (...args) => {
      try {
        return await target[name](...args);
      } catch (error) {
        if (!(await withPassword(error))) throw error;
        return target[name](...args);
      }
    };
  }
  spooler.WatchPrinters = (...args) => {
    if (typeof target.WatchPrinters !== 'function') throw new NoSpooler('this brindlecot module cannot watch printers');
    return target.WatchPrinters(...args);
  };
  return spooler;
}

module.exports = { connect, NoSpooler };
