// korvan's WebAssembly build, chosen explicitly: require('korvan/wasm').
'use strict';

const { create } = require('./lib/api.js');

module.exports = create(require('./lib/wasm.js'), 'wasm');
