// A worker thread of the WebAssembly build's pool: an instance of the module its parent
// compiled, computing one batch per message, answered with the results in order or the first
// failure's status.
'use strict';

const { parentPort, workerData } = require('node:worker_threads');
const { load } = require('./wasm-core.js');

// No KORVAN_CODEPAGE: a batch names its code page, the main thread having resolved the default.
const core = load(workerData.compiled);
parentPort.on('message', ({ op, codepage, texts }) => parentPort.postMessage(core.run(op, codepage, texts)));
