// One batch of the WebAssembly build, off the main thread: the results in order, or the first
// failure's status.
'use strict';

const { parentPort, workerData } = require('node:worker_threads');
const core = require('./wasm.js');

function each(convert, codepage, texts) {
  const results = new Array(texts.length);
  for (let i = 0; i < texts.length; ++i) {
    const result = convert(codepage, texts[i]);
    if (typeof result === 'number') return result;
    results[i] = result;
  }
  return results;
}

const { op, codepage, texts } = workerData;
// GetPass has a batch form in the library; the others go one text at a time.
parentPort.postMessage(op === 'getpass' ? core.getpassList(codepage, texts) : each(core[op], codepage, texts));
