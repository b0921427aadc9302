// A worker thread of the WebAssembly build's pool: an instance of the module its parent
// compiled, computing one batch per message, answered with the results in order or the first
// failure's status.
'use strict';

const { parentPort, workerData } = require('node:worker_threads');
const { load } = require('./wasm-core.js');

const core = load(workerData.compiled, { setting: process.env.KORVAN_CODEPAGE });
parentPort.on('message', ({ op, codepage, texts }) => parentPort.postMessage(core.run(op, codepage, texts)));
