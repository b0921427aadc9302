// One batch of the WebAssembly build, off the main thread: the results in order, or the first
// failure's status.
'use strict';

const { parentPort, workerData } = require('node:worker_threads');
const { compile, load } = require('./wasm-core.js');

const { op, codepage, texts } = workerData;
parentPort.postMessage(load(compile(), { setting: process.env.KORVAN_CODEPAGE }).run(op, codepage, texts));
