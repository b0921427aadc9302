// The WebAssembly build's own workings: memory that runs out, the default code page its batches
// use, and the worker threads they run in.
'use strict';

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');

const { builds } = require('./support.js');

const ABC = '474D81672214616C54497CB60DFF1F76';
const [, wasm] = builds;

describe('WebAssembly build', { skip: wasm.skip }, () => {
  it('reports memory that runs out as an error and goes on working', () => {
    const { create } = require('../lib/api.js');
    const { compile, load } = require('../lib/wasm-core.js');
    // An instance whose memory may grow from 16 to 64 MiB, so that large texts fail at once.
    const api = create(load(compile(), { memory: new WebAssembly.Memory({ initial: 256, maximum: 1024 }) }), 'wasm');
    const failing = [
      ['EnText whose result does not fit', () => api.entext('a'.repeat(12e6))],  // grows the memory to its maximum
      ['a stored value that does not fit', () => api.checkPassword('abc', 'x'.repeat(30e6))],
      ['a password that does not fit', () => api.checkPassword('a'.repeat(40e6), ABC)],
      ['a text that does not fit', () => api.getpass('a'.repeat(40e6))],
      ['a text to DeText that does not fit', () => api.detext('YWJj'.repeat(10e6))],
    ];
    for (const [what, call] of failing) {
      assert.throws(call, { name: 'Error', message: 'korvan: out of memory' }, what);
      assert.equal(api.getpass('abc'), ABC, `after ${what}`);
      assert.equal(api.entext('a\u554A'), 'YbCh', `after ${what}`);
      assert.equal(api.checkPassword('abc', ABC), true, `after ${what}`);
    }
  });
});
