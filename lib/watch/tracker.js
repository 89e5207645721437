'use strict';
// What a watch engine observes, turned into the watcher's events. Every
// engine (change notifications, subscriptions, long poll, polling) hands its
// observations here, so that all of them give the same events:
// - a printer's state only when it differs from the one last reported;
//   `added` before the first state of a printer that appears after `ready`;
// - each job state once, in the order seen; an ended job never again;
// - after a full read (a snapshot), `removed` for the printers it lacks, and
//   GetJob's answer for the unfinished jobs it lacks;
// - one `unreachable` per outage (again only if its code changes), then
//   `reachable`.

// Ended jobs remembered, so that an engine that lists them again (a CUPS
// history) does not report them twice.
const REMEMBERED_ENDS = 10000;

const jobKey = (printer, id) => `${printer}\0${id}`;

const sameWords = (a, b) => a.length === b.length && a.every((word, i) => word === b[i]);

// GetJob's shape, in its order, from an observation or an answer.
function jobFields(job, printer) {
  return {
    id: job.id,
    printer,
    documentName: job.documentName ?? null,
    state: job.state,
    done: job.done,
    reasons: [...(job.reasons ?? [])],
    printerStatus: [...(job.printerStatus ?? [])],
    message: job.message ?? null,
    completedAt: job.completedAt ?? null,
  };
}

class Tracker {
  // getJob(printer, id) -> Promise of GetJob's answer; deliver(event) is
  // called with each event, in order.
  constructor({ jobs = true, getJob, deliver }) {
    this.watchJobs = jobs;
    this.getJob = getJob;
    this.deliver = deliver;
    this.printers = new Map(); // name -> the state last reported
    this.jobs = new Map(); // key -> an unfinished job: { printer, id, state, fields, version, asking }
    this.ended = new Set(); // keys of ended jobs, oldest first
    this.seen = new Set(); // keys of the jobs in the full read under way
    this.ready = false;
    this.outage = null; // the code of the outage going on
    this.closed = false;
  }

  take(batch) {
    // A full read comes in one batch: jobs seen only in an earlier batch are
    // asked for again, which costs a question but never misses an end.
    this.seen.clear();
    for (const observation of batch) {
      if (this.closed) return;
      this.observe(observation);
    }
  }

  close() {
    this.closed = true;
  }

  observe(observation) {
    switch (observation.kind) {
      case 'printer': return this.printer(observation);
      case 'job': return this.job(observation);
      case 'removed': return this.removed(observation.name);
      case 'snapshot': return this.snapshot(observation.printers);
      case 'unreachable': return this.unreachable(observation);
      case 'reachable': return this.reachable();
      default: return undefined; // a kind this tracker does not know yet
    }
  }

  emit(event) {
    if (!this.closed) this.deliver(event);
  }

  printer({ name, status, message, jobs }) {
    const state = { status: [...status], message: message ?? null, jobs };
    const known = this.printers.get(name);
    if (known && sameWords(known.status, state.status) && known.message === state.message && known.jobs === state.jobs) return;
    this.printers.set(name, state);
    if (!known && this.ready) this.emit({ type: 'added', name });
    this.emit({ type: 'printer', name, status: [...state.status], message: state.message, jobs: state.jobs });
  }

  job(observation) {
    if (!this.watchJobs) return;
    const key = jobKey(observation.printer, observation.id);
    this.seen.add(key);
    if (this.ended.has(key)) return;
    const known = this.jobs.get(key);
    if (known) {
      known.version += 1; // what the engine saw now outranks an answer under way
      if (known.state === observation.state) {
        known.fields = jobFields(observation, observation.printer);
        return;
      }
    }
    // Jobs that had ended before the watch began are history, not events.
    if (!known && observation.done && !this.ready) {
      this.remember(key);
      return;
    }
    this.report(key, jobFields(observation, observation.printer));
  }

  report(key, fields) {
    if (fields.done) {
      this.jobs.delete(key);
      this.remember(key);
    } else {
      const known = this.jobs.get(key);
      if (known) Object.assign(known, { state: fields.state, fields });
      else this.jobs.set(key, { printer: fields.printer, id: fields.id, state: fields.state, fields, version: 0, asking: false });
    }
    this.emit({ type: 'job', ...fields });
  }

  remember(key) {
    this.ended.add(key);
    if (this.ended.size > REMEMBERED_ENDS) this.ended.delete(this.ended.values().next().value);
  }

  removed(name) {
    if (!this.printers.delete(name)) return;
    this.emit({ type: 'removed', name });
    for (const [key, job] of this.jobs) if (job.printer === name) this.askEnd(key, job);
  }

  snapshot(printers) {
    const present = new Set(printers);
    for (const name of [...this.printers.keys()]) if (!present.has(name)) this.removed(name);
    for (const [key, job] of this.jobs) if (!this.seen.has(key)) this.askEnd(key, job);
    this.seen.clear();
    if (!this.ready) {
      this.ready = true;
      this.emit({ type: 'ready' });
    }
  }

  unreachable({ code, message }) {
    if (this.outage === code) return;
    this.outage = code;
    this.emit({ type: 'unreachable', code, message });
  }

  reachable() {
    if (this.outage === null) return;
    this.outage = null;
    this.seen.clear(); // what came before the outage is not part of the read after it
    this.emit({ type: 'reachable' });
  }

  // A job that left the spooler's list: GetJob says how it ended. An answer
  // that it is still unfinished counts only if the engine saw nothing of the
  // job meanwhile; an end always counts, since an ended job stays ended.
  askEnd(key, job) {
    if (job.asking) return;
    job.asking = true;
    const { version } = job;
    const settle = (apply) => (value) => {
      if (this.closed || this.jobs.get(key) !== job) return;
      job.asking = false;
      apply(value);
    };
    Promise.resolve().then(() => this.getJob(job.printer, job.id)).then(
      settle((answer) => {
        if (!answer.done && (job.version !== version || answer.state === job.state)) return;
        this.report(key, jobFields(answer, job.printer));
      }),
      settle((error) => {
        // Its printer is gone, and its queue with it: no record of the job
        // is left. Any other refusal is asked again after the next full read.
        if (error?.code !== 'ERR_PRINTER_NOT_FOUND') return;
        this.report(key, {
          ...job.fields, state: 'unknown', done: true, reasons: [], printerStatus: [], message: error.message, completedAt: null,
        });
      }),
    );
  }
}

module.exports = { Tracker, REMEMBERED_ENDS };
