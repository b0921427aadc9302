// korvan: the native addon, or the WebAssembly build where the addon cannot be loaded.
'use strict';

const { create } = require('./lib/api.js');

let core;
let build = 'native';
try {
  core = require('./lib/native.js');
} catch (error) {
  if (error.code !== 'KORVAN_NO_ADDON') throw error;
  core = require('./lib/wasm.js');
  build = 'wasm';
}

module.exports = create(core, build);
