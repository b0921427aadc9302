// The WebAssembly build of the library, with the same functions as the addon: the main thread's
// instance (lib/wasm-core.js) and the batch forms, which run in worker threads.
'use strict';

const os = require('node:os');
const path = require('node:path');
const { Worker } = require('node:worker_threads');

const { compile, load } = require('./wasm-core.js');

const core = load(compile(), { setting: process.env.KORVAN_CODEPAGE });

// Batches run in worker threads, each with a module of its own.
function batch(op) {
  return (codepage, texts) => new Promise((resolve, reject) => {
    const worker = new Worker(path.join(__dirname, 'wasm-worker.js'), { workerData: { op, codepage, texts } });
    worker.once('message', resolve);
    worker.once('error', reject);
    worker.once('exit', (code) => reject(new Error(`korvan: the worker exited with ${code}`)));
  });
}
core.entextMany = batch('entext');
core.detextMany = batch('detext');
core.getpassMany = batch('getpass');
core.lanes = Math.max(1, Math.min(4, os.availableParallelism?.() ?? os.cpus().length));

module.exports = core;
