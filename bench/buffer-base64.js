// Node.js's own Base64 (Buffer) on 1 MiB of random bytes, the peer of korvan-bench's
// "EncodeBytes 1 MiB per call | ours" and "DecodeBytes 1 MiB per call | ours", which time our
// calls the same way; bench/run sets the two side by side. Each call is timed on its own by the
// wall clock and the fastest call counts: the minimum is Node's best, free of the garbage
// collector's pauses and of the other work of a shared machine, which only ever add time. Before
// the timed calls, 500 untimed calls of each warm up: V8 compiles the calling code to its
// optimized tier and the allocator reaches its steady state, so the timed calls see neither.
// Printed as JSON in bytes of binary data per second, by the minimum and by the median.
'use strict';
const crypto = require('node:crypto');
const assert = require('node:assert');

const WARMUP = 500;
const TIMED = 1000;

const bytes = crypto.randomBytes(1 << 20);
const base64 = bytes.toString('base64');
assert.ok(Buffer.from(base64, 'base64').equals(bytes));

let sink = 0;
function rates(step) {
  for (let i = 0; i < WARMUP; i++) step();
  const times = new Float64Array(TIMED);
  for (let i = 0; i < TIMED; i++) {
    const start = process.hrtime.bigint();
    step();
    times[i] = Number(process.hrtime.bigint() - start) / 1e9;
  }
  times.sort();
  return { min: bytes.length / times[0], median: bytes.length / times[TIMED >> 1] };
}

const encode = rates(() => { sink += bytes.toString('base64').length; });
const decode = rates(() => { sink += Buffer.from(base64, 'base64').length; });
console.log(JSON.stringify({ encode: encode.min, decode: decode.min, encodeMedian: encode.median,
                             decodeMedian: decode.median, warmup: WARMUP, timed: TIMED, sink }));
