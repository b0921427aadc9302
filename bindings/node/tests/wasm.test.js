// The WebAssembly build's own workings: memory that runs out, the default code page its batches
// use, and the worker threads they run in.
'use strict';

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');

const { builds, child } = require('./support.js');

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
      ['a stored value larger than the whole memory', () => api.checkPassword('abc', 'x'.repeat(70e6))],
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

  it('runs many batches at once in a few threads, and small ones on the calling thread', () => {
    // 500 small batches at once, then 100 of 300 texts, each beyond what is computed on the
    // calling thread; a thread of its own for each batch costs some 3 MB, 4 threads far less.
    const script = `
      const base = process.resourceUsage().maxRSS;
      const texts = Array.from({ length: 300 }, (_, i) => 'text ' + i);
      (async () => {
        const small = await Promise.all(Array.from({ length: 500 }, () => k.getpassMany(['a', 'b', 'abc'])));
        const large = await Promise.all(Array.from({ length: 100 }, () => k.getpassMany(texts)));
        const right = small.every((r) => r[2] === k.getpass('abc')) && large.every((r) => r[299] === k.getpass('text 299'));
        const grown = (process.resourceUsage().maxRSS - base) / 1024;
        console.log(right, grown < 200 ? 'within 200 MiB' : 'grew ' + grown.toFixed(0) + ' MiB');
      })();`;
    const { status, stdout, stderr } = child('wasm', script);
    assert.equal(status, 0, stderr);
    assert.equal(stdout.trim(), 'true within 200 MiB');
  });

  it('keeps the process alive while a batch runs, and not after', () => {
    const script = `
      const texts = Array.from({ length: 10000 }, (_, i) => 'text ' + i);
      k.getpassMany(texts).then((r) => console.log(r.length, r[9999] === k.getpass('text 9999')));`;
    const { status, signal, stdout, stderr } = child('wasm', script, { timeout: 20000 });
    assert.deepEqual({ status, signal }, { status: 0, signal: null }, stderr);
    assert.equal(stdout.trim(), '10000 true');
  });
});
