// Node.js's own Base64 (Buffer) on 1 MiB of random bytes, the peer of EncodeBytes and
// DecodeBytes 1 MiB in bench/run: one run of each, timed by the wall clock for at least
// 0.2 s after a warm-up, printed as JSON in bytes of binary data per second.
'use strict';
const crypto = require('node:crypto');
const assert = require('node:assert');

const bytes = crypto.randomBytes(1 << 20);
const base64 = bytes.toString('base64');
assert.ok(Buffer.from(base64, 'base64').equals(bytes));

let sink = 0;
function rate(step) {
  for (let i = 0; i < 50; i++) step();
  const start = process.hrtime.bigint();
  let runs = 0;
  let now;
  do {
    step();
    runs++;
    now = process.hrtime.bigint();
  } while (now - start < 200000000n);
  return (runs * bytes.length) / (Number(now - start) / 1e9);
}

const encode = rate(() => { sink += bytes.toString('base64').length; });
const decode = rate(() => { sink += Buffer.from(base64, 'base64').length; });
console.log(JSON.stringify({ encode, decode, sink }));
