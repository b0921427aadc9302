// One batch of the WebAssembly build, off the main thread: the results in order, or the first
// failure's status.
'use strict';

const { parentPort, workerData } = require('node:worker_threads');
const core = require('./wasm.js');

const { op, codepage, texts } = workerData;
const convert = core[op];
const results = new Array(texts.length);
let outcome = results;
for (let i = 0; i < texts.length; ++i) {
  const result = convert(codepage, texts[i]);
  if (typeof result === 'number') {
    outcome = result;
    break;
  }
  results[i] = result;
}
parentPort.postMessage(outcome);
