'use strict';
// Runs the brindlecot command as a user does: a child process with real
// arguments and real standard input, its output and exit status returned.
const { execFileSync, spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { REPO } = require('../../harness/paths');

const BIN = path.join(REPO, 'bin', 'brindlecot.js');
const SIM_SETUP = path.join(__dirname, 'sim-setup.js');

// { args, input, module, sim, env, unprivileged, cwd } -> { status, stdout, stderr, jobs }
// `module` is the module file the command loads (BRINDLECOT_MODULE); `sim`
// the simulator's setup in the command's process (see sim-setup.js), whose
// jobs come back as `jobs`. `input` is standard input (a Buffer or string);
// absent, standard input is empty. `unprivileged`: as root, the command runs
// without root's powers over files (setpriv drops every capability), so that
// a file's permissions apply to it as they do to a user.
function brindlecot(args, { input = '', module, sim, env = {}, unprivileged = false, cwd = REPO } = {}) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'brindlecot-cli-'));
  const journal = path.join(work, 'jobs.json');
  try {
    const childEnv = { ...process.env, ...env };
    if (module) childEnv.BRINDLECOT_MODULE = module;
    const preload = [];
    if (sim) {
      childEnv.BRINDLECOT_SIM_SETUP = JSON.stringify(sim);
      childEnv.BRINDLECOT_SIM_JOURNAL = journal;
      preload.push('--require', SIM_SETUP);
    }
    const argv = [process.execPath, ...preload, BIN, ...args];
    if (unprivileged && process.getuid?.() === 0) argv.unshift('setpriv', '--bounding-set=-all', '--inh-caps=-all');
    const child = spawnSync(argv[0], argv.slice(1), {
      cwd, env: childEnv, input, encoding: 'utf8', timeout: 120000,
    });
    if (child.error) throw child.error;
    const jobs = sim && fs.existsSync(journal)
      ? JSON.parse(fs.readFileSync(journal, 'utf8')).map((job) => ({ ...job, data: job.data && Buffer.from(job.data, 'base64') }))
      : null;
    return { status: child.status, signal: child.signal, stdout: child.stdout, stderr: child.stderr, jobs };
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

// The same on a terminal: `script` (util-linux) gives the command a
// pseudo-terminal for its standard input, output and error. Returns what the
// terminal showed, with the terminal's \r\n turned back into \n.
// Asynchronous, so that the test can act meanwhile: onOutput(all so far,
// type) at each chunk, where type(text) is typed at the terminal's keyboard.
function brindlecotOnTerminal(args, { module, sim, env = {}, onOutput = () => {} } = {}) {
  const childEnv = { ...process.env, ...env, COLUMNS: '200' };
  if (module) childEnv.BRINDLECOT_MODULE = module;
  const preload = [];
  if (sim) {
    childEnv.BRINDLECOT_SIM_SETUP = JSON.stringify(sim);
    preload.push('--require', SIM_SETUP);
  }
  const quote = (arg) => `'${String(arg).replaceAll("'", "'\\''")}'`;
  const command = [process.execPath, ...preload, BIN, ...args].map(quote).join(' ');
  // -e: script exits with the command's status.
  const child = spawn('script', ['-qefc', `${command}; exit $?`, '/dev/null'], {
    cwd: REPO, env: childEnv, stdio: ['pipe', 'pipe', 'inherit'],
  });
  const type = (text) => child.stdin.write(text);
  let output = '';
  child.stdout.setEncoding('utf8').on('data', (chunk) => {
    output += chunk;
    onOutput(output, type);
  });
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('close', (status) => {
      child.stdin.destroy();
      resolve({ status, output: output.replaceAll('\r\n', '\n') });
    });
  });
}

const hasScript = (() => {
  try {
    execFileSync('script', ['--version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();

module.exports = { BIN, brindlecot, brindlecotOnTerminal, hasScript };
