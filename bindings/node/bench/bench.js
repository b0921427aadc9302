#!/usr/bin/env node
// Time per call of korvan's native and WebAssembly builds beside what a Node user writes without
// it: iconv-lite and Buffer's Base64 for EnText and DeText, crypto's MD5 three times for
// GetPass. Ratio = the peer's time / korvan's, so above 1 korvan is faster. Short texts are 8 to
// 32 characters, long ones 64 Ki characters; both are running text on code page 936, runs of 1
// to 10 ASCII characters between runs of 1 to 12 Chinese ones.
'use strict';

const crypto = require('node:crypto');
const iconv = require('iconv-lite');

const native = require('../index.js');
const wasm = require('../wasm.js');

if (native.build !== 'native') throw new Error('the native addon is not built: npm run build:native');

const codepage = 936;

function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

function texts(count, min, max, seed) {
  const next = random(seed);
  const list = [];
  for (let i = 0; i < count; ++i) {
    const length = min + Math.floor(next() * (max - min + 1));
    let text = '';
    for (let chinese = false; text.length < length; chinese = !chinese) {
      const run = chinese ? 1 + Math.floor(next() * 12) : 1 + Math.floor(next() * 10);
      for (let j = 0; j < run; ++j)
        text += String.fromCharCode(chinese ? 0x4e00 + Math.floor(next() * 0x5200) : 0x20 + Math.floor(next() * 0x5f));
    }
    // Flat, as a text read from a file or a socket is, rather than the rope the loop built.
    list.push(Buffer.from(text.slice(0, length), 'utf16le').toString('utf16le'));
  }
  return list;
}

// The peer's GetPass: the component's chain of three digests, over the text's bytes.
const md5 = (data) => crypto.createHash('md5').update(data).digest('hex');
const peer = {
  entext: (text) => iconv.encode(text, 'cp936').toString('base64'),
  detext: (text) => iconv.decode(Buffer.from(text, 'base64'), 'cp936'),
  getpass: (text) => md5(md5(md5(iconv.encode(text, 'cp936'))).slice(8, 24)).toUpperCase(),
};

// Nanoseconds per call of each function over the inputs: the rounds of the functions take turns,
// so that a busy spell of the machine falls on all of them, and each keeps its best round.
function time(fns, inputs, rounds = 9) {
  const best = fns.map(() => Infinity);
  for (let round = 0; round < rounds; ++round) {
    fns.forEach((fn, i) => {
      let calls = 0;
      const start = process.hrtime.bigint();
      let elapsed = 0n;
      do {
        for (const input of inputs) fn(input);
        calls += inputs.length;
        elapsed = process.hrtime.bigint() - start;
      } while (elapsed < 100000000n);
      best[i] = Math.min(best[i], Number(elapsed) / calls);
    });
  }
  return best;
}

function format(ns) {
  return ns < 10000 ? `${ns.toFixed(0)} ns` : `${(ns / 1000).toFixed(1)} µs`;
}

const inputs = {
  short: texts(1000, 8, 32, 1),
  '64 Ki chars': texts(4, 65536, 65536, 2),
};

console.log(`Node.js ${process.version}, iconv-lite ${require('iconv-lite/package.json').version}, code page ${codepage}\n`);
console.log('| call | texts | peer | native | ratio | wasm | ratio |');
console.log('| --- | --- | --- | --- | --- | --- | --- |');
for (const [size, list] of Object.entries(inputs)) {
  for (const op of ['entext', 'detext', 'getpass']) {
    const args = op === 'detext' ? list.map((t) => native.entext(t, codepage)) : list;
    const [p, n, w] = time([peer[op], (t) => native[op](t, codepage), (t) => wasm[op](t, codepage)], args);
    console.log(`| ${op} | ${size} | ${format(p)} | ${format(n)} | ${(p / n).toFixed(2)} | ${format(w)} | ${(p / w).toFixed(2)} |`);
  }
}

// Nanoseconds per text of each batch function over the whole list, the best of a few rounds.
async function timeBatch(fns, list, rounds = 3) {
  const best = fns.map(() => Infinity);
  for (let round = 0; round < rounds; ++round) {
    for (const [i, fn] of fns.entries()) {
      const start = process.hrtime.bigint();
      await fn(list);
      best[i] = Math.min(best[i], Number(process.hrtime.bigint() - start) / list.length);
    }
  }
  return best;
}

(async () => {
  // A migration's batch: the peer one text after another, korvan's batch forms on their threads.
  const list = texts(Number(process.env.KORVAN_BENCH_BATCH) || 1000000, 8, 32, 3);
  const [p, n, w] = await timeBatch([
    (l) => l.map(peer.getpass),
    (l) => native.getpassMany(l, codepage),
    (l) => wasm.getpassMany(l, codepage),
  ], list);
  const size = `${list.length.toLocaleString('en')} short`;
  console.log(`| getpassMany | ${size} | ${format(p)} | ${format(n)} | ${(p / n).toFixed(2)} | ${format(w)} | ${(p / w).toFixed(2)} |`);
})();
