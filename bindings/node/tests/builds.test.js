// The native addon and the WebAssembly build against each other, on 100,000 random texts, short
// and long enough for both ways the WebAssembly build copies texts (up to 64 units, and more).
'use strict';

const assert = require('node:assert/strict');
const { it } = require('node:test');

const { builds, randomTexts, randomBase64 } = require('./support.js');

const [native, wasm] = builds;
const skip = native.skip ?? wasm.skip;

it('gives the same results in the native and the WebAssembly build', { skip }, () => {
  const random = randomTexts(100000, 21, 100);
  const base64 = randomBase64(100000, 22, 160);
  const codepages = native.api.codepages();
  for (let i = 0; i < random.length; ++i) {
    const codepage = codepages[i % codepages.length];
    const text = random[i];
    const encoded = native.api.entext(text, codepage);
    assert.equal(wasm.api.entext(text, codepage), encoded, `EnText ${JSON.stringify(text)} on ${codepage}`);
    assert.equal(wasm.api.detext(encoded, codepage), native.api.detext(encoded, codepage));
    assert.equal(wasm.api.detext(base64[i], codepage), native.api.detext(base64[i], codepage));
    assert.equal(wasm.api.getpass(text, codepage), native.api.getpass(text, codepage));
  }
});

it('reports the same library in both builds, each with the versions its processor runs', { skip }, () => {
  assert.equal(wasm.api.libraryVersion, native.api.libraryVersion);
  assert.deepEqual(Object.keys(wasm.api.simdVersions()), Object.keys(native.api.simdVersions()));
});

it('loads the same way from CommonJS and from an ES module', { skip }, async () => {
  const esm = await import('korvan');
  const esmWasm = await import('korvan/wasm');
  assert.equal(esm.build, 'native');
  assert.equal(esmWasm.build, 'wasm');
  assert.equal(esm.getpass, require('korvan').getpass);
  assert.equal(esm.simdVersions, require('korvan').simdVersions);
  assert.equal(esmWasm.libraryVersion, esm.libraryVersion);
  assert.equal(esm.default, require('korvan'));
  assert.equal(esmWasm.getpass('abc'), esm.getpass('abc'));
});
