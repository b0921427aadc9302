// The WebAssembly build of the library, with the same functions as the addon: the main thread's
// instance (lib/wasm-core.js) and the batch forms. A small batch is computed here, on the calling
// thread, where a worker's round trip would cost more than the batch; a larger one goes to a
// small pool of worker threads, started as batches need them and kept for the next ones, each
// an instance of the module compiled here once.
'use strict';

const os = require('node:os');
const path = require('node:path');
const { Worker } = require('node:worker_threads');

const { compile, load } = require('./wasm-core.js');

// A batch of at most this many texts and code units in all is computed on the calling thread:
// it takes about as long as a worker's round trip (0.1 to 0.3 ms), so a worker would only add.
const INLINE_TEXTS = 256;
const INLINE_UNITS = 16384;

const compiled = compile();
// KORVAN_CODEPAGE is read once, now: the library of this instance resolves it as it starts, and
// a batch sends the workers that number, never 0, so that every call sees the same default.
const core = load(compiled, { setting: process.env.KORVAN_CODEPAGE });
core.lanes = Math.max(1, Math.min(4, os.availableParallelism?.() ?? os.cpus().length));

// The pool: at most core.lanes workers, each with one batch at a time. A worker is unref'd while
// it waits, so that the pool never keeps the process alive; a batch in flight does, as the
// addon's does.
const workers = new Set();
const idle = [];
const queue = [];

function settle(worker, how, value) {
  const job = worker.job;
  worker.job = null;
  if (job) job[how](value);
}

function spawn() {
  const worker = new Worker(path.join(__dirname, 'wasm-worker.js'), { workerData: { compiled } });
  worker.job = null;
  workers.add(worker);
  worker.on('message', (result) => {
    settle(worker, 'resolve', result);
    next(worker);
  });
  // A worker that fails or ends fails its batch and leaves the pool; a queued batch gets another.
  const drop = (error) => {
    if (!workers.delete(worker)) return;
    const at = idle.indexOf(worker);
    if (at >= 0) idle.splice(at, 1);
    settle(worker, 'reject', error);
    if (queue.length > 0) start(spawn(), queue.shift());
  };
  worker.on('error', drop);
  worker.on('exit', (code) => drop(new Error(`korvan: a worker thread exited with ${code}`)));
  return worker;
}

function start(worker, job) {
  worker.job = job;
  worker.ref();
  worker.postMessage(job.message);
}

function next(worker) {
  if (!workers.has(worker)) return;
  if (queue.length > 0) return start(worker, queue.shift());
  worker.unref();
  idle.push(worker);
}

function dispatch(message) {
  return new Promise((resolve, reject) => {
    const job = { message, resolve, reject };
    const worker = idle.pop() ?? (workers.size < core.lanes ? spawn() : null);
    if (worker) start(worker, job);
    else queue.push(job);
  });
}

function small(texts) {
  if (texts.length > INLINE_TEXTS) return false;
  let units = 0;
  for (const text of texts) units += text.length;
  return units <= INLINE_UNITS;
}

function batch(op) {
  return (codepage, texts) => {
    if (small(texts)) return core.run(op, codepage, texts);
    const named = codepage === 0 ? core.defaultCodepage : codepage;
    return named === 0 ? core.status.E_CODEPAGE : dispatch({ op, codepage: named, texts });
  };
}
core.entextMany = batch('entext');
core.detextMany = batch('detext');
core.getpassMany = batch('getpass');

module.exports = core;
