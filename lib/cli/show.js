'use strict';
// How results read as text.

const yesNo = (value) => (value ? 'yes' : 'no');
const words = (list) => (list.length ? list.join(', ') : 'none');

// label: value lines, aligned; undefined values left out.
function fields(pairs) {
  const shown = pairs.filter(([, value]) => value !== undefined);
  const width = Math.max(...shown.map(([label]) => label.length)) + 1;
  return shown.map(([label, value]) => `${`${label}:`.padEnd(width)} ${value}\n`).join('');
}

function printerFields(info) {
  return fields([
    ['printer', info.name],
    ['driver', info.driverVersion === null ? info.driverName : `${info.driverName} (version ${info.driverVersion})`],
    ['datatype', info.datatype],
    ['formats', Array.isArray(info.documentFormats) ? words(info.documentFormats) : undefined],
    ['port', info.portName],
    ['default', yesNo(info.isDefault)],
    ['network', yesNo(info.isNetwork)],
    ['status', info.status.length ? info.status.join(', ') : 'ready'],
    ['message', info.message ?? undefined],
    ['jobs', info.jobs],
  ]);
}

function jobFields(job) {
  return fields([
    ['job', job.id],
    ['printer', job.printer],
    ['document', job.documentName ?? '(not known)'],
    ['state', `${job.state}${job.done ? ' (ended)' : ''}`],
    ['reasons', words(job.reasons)],
    ['printer status', words(job.printerStatus)],
    ['message', job.message ?? undefined],
    ['completed at', job.completedAt ? new Date(job.completedAt).toISOString() : undefined],
  ]);
}

function jobTable(list) {
  const width = Math.max(...list.map((job) => String(job.id).length), 2);
  const stateWidth = Math.max(...list.map((job) => job.state.length), 5);
  return [`${'ID'.padStart(width)}  ${'STATE'.padEnd(stateWidth)}  DOCUMENT`,
    ...list.map((job) => `${String(job.id).padStart(width)}  ${job.state.padEnd(stateWidth)}  ${job.documentName ?? ''}`),
  ].map((line) => `${line}\n`).join('');
}

// One line of what a job is doing: its state, the printer's status, the
// spooler's message.
function statusLine(job) {
  const parts = [`job ${job.id}: ${job.state}`];
  if (job.printerStatus.length) parts.push(`printer ${job.printerStatus.join(', ')}`);
  if (job.message) parts.push(job.message);
  return parts.join(' - ');
}

// Shows each new status: in place on a terminal, as a line of its own otherwise.
function statusWriter(stream) {
  let shown = null;
  const terminal = Boolean(stream.isTTY);
  return {
    show(line) {
      if (line === shown) return;
      shown = line;
      if (!terminal) {
        stream.write(`${line}\n`);
        return;
      }
      const room = (stream.columns || 80) - 1;
      stream.write(`\r${line.length > room ? `${line.slice(0, room - 1)}…` : line}\x1b[K`);
    },
    end() {
      if (terminal && shown !== null) stream.write('\n');
      shown = null;
    },
  };
}

// A watch event as `PRINTER WHAT`, `-` for the printer where the event
// concerns none; `mode` is the watcher's, told with ready.
function eventLine(event, mode) {
  switch (event.type) {
    case 'printer': {
      const jobs = `${event.jobs} job${event.jobs === 1 ? '' : 's'}`;
      return `${event.name} status ${words(event.status).replace(/^none$/, 'ready')}, ${jobs}${event.message ? `: ${event.message}` : ''}`;
    }
    case 'job':
      return `${event.printer} job ${event.id} ${event.state}${event.documentName ? ` (${event.documentName})` : ''}`
        + `${event.message ? `: ${event.message}` : ''}`;
    case 'added':
    case 'removed':
      return `${event.name} ${event.type}`;
    case 'ready':
      return `- ready (mode ${mode})`;
    case 'unreachable':
      return `- unreachable: ${event.message} (${event.code})`;
    default:
      return `- ${event.type}`;
  }
}

module.exports = { printerFields, jobFields, jobTable, statusLine, statusWriter, eventLine };
