// The WebAssembly build of the library, with the same functions as the addon: the main thread's
// instance (lib/wasm-core.js) and the batch forms. The module has no threads of its own, so a
// pool of worker threads is how a batch uses several processors. A small batch is computed here,
// on the calling thread, where a worker's round trip would cost more than the batch; a larger one
// is split into one part per worker, started as batches need them and kept for the next ones,
// each an instance of the module compiled here once.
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

// A batch in as many parts as it has workers, at most `threads` (0: the whole pool), each part
// computed by the library's batch function in its worker: the results in order, or the first
// failing part's status, or its first damaged text's problem, with that text's index in the batch.
function batch(op) {
  return async (codepage, texts, threads) => {
    if (small(texts)) return core.run(op, codepage, texts);
    const named = codepage === 0 ? core.defaultCodepage : codepage;
    if (named === 0) return core.status.E_CODEPAGE;
    const parts = Math.min(threads === 0 ? core.lanes : threads, core.lanes, texts.length);
    const size = Math.ceil(texts.length / parts);
    const sent = [];
    for (let at = 0; at < texts.length; at += size)
      sent.push(dispatch({ op, codepage: named, texts: texts.slice(at, at + size) }));
    const results = await Promise.all(sent);
    const failed = results.findIndex((part) => !Array.isArray(part));
    if (failed >= 0) {
      const part = results[failed];
      return typeof part === 'number' ? part : { ...part, index: failed * size + part.index };
    }
    return results.length === 1 ? results[0] : [].concat(...results);
  };
}
core.entextMany = batch('entext');
core.detextMany = batch('detext');
core.detextStrictMany = batch('detextStrict');
core.getpassMany = batch('getpass');

module.exports = core;
