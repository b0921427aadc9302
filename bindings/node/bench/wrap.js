#!/usr/bin/env node
// The cost of wrapping stored GetPass values with wrapGetPass, at scrypt's default parameters and
// cheaper ones: the time of one value alone, and per value with as many in flight as libuv's pool
// has threads (UV_THREADPOOL_SIZE, 4 unless set), which is how a table is wrapped. With --write it
// puts the table into README.md, between its bench/wrap.js markers, so that the figures there are
// always this script's.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const korvan = require('../index.js');

const VALUE = '474D81672214616C54497CB60DFF1F76';
const SETTINGS = [{ ln: 17, r: 8, p: 1 }, { ln: 16, r: 8, p: 1 }, { ln: 15, r: 8, p: 1 }, { ln: 14, r: 8, p: 1 }];
const POOL = Number(process.env.UV_THREADPOOL_SIZE) || 4;
const README = path.join(__dirname, '..', 'README.md');

const now = () => Number(process.hrtime.bigint()) / 1e6;

// The median of `rounds` timings of fn, in ms.
async function median(rounds, fn) {
  const times = [];
  for (let i = 0; i < rounds; ++i) {
    const start = now();
    await fn();
    times.push(now() - start);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

function hours(ms) {
  const h = ms / 3.6e6;
  return h >= 10 ? `${Math.round(h)} h` : `${h.toFixed(1)} h`;
}

async function main() {
  const rows = [];
  for (const params of SETTINGS) {
    const alone = await median(5, () => korvan.wrapGetPass(VALUE, params));
    const batch = 4 * POOL;
    const inFlight = (await median(3, () => Promise.all(Array.from({ length: batch }, () => korvan.wrapGetPass(VALUE, params))))) / batch;
    const memory = (128 * params.r * 2 ** params.ln) / 2 ** 20;
    rows.push(`| ln=${params.ln}, r=${params.r}, p=${params.p} | ${memory} MiB | ${alone.toFixed(0)} ms | ` +
      `${inFlight.toFixed(1)} ms | ${hours(inFlight * 1e6)} |`);
    console.log(rows[rows.length - 1]);
  }
  const model = os.cpus()[0]?.model.trim() ?? 'unknown';
  const cores = os.availableParallelism?.() ?? os.cpus().length;
  const table = [
    `Measured by \`npm run bench:wrap\` (bench/wrap.js) on Node.js ${process.versions.node.replace(/\.\d+$/, '')}, ` +
      `"${model}", ${cores} processors, ${POOL} threads in libuv's pool (figures move with the machine's load):`,
    '',
    `| scrypt | memory per value | one value alone | per value, ${4 * POOL} at a time | 1,000,000 values so |`,
    '| --- | --- | --- | --- | --- |',
    ...rows,
  ].join('\n');
  if (!process.argv.includes('--write')) return;
  const start = '<!-- bench/wrap.js -->\n';
  const end = '\n<!-- /bench/wrap.js -->';
  const text = fs.readFileSync(README, 'utf8');
  const from = text.indexOf(start);
  const to = text.indexOf(end);
  if (from < 0 || to < from) throw new Error(`${README} has no ${start.trim()} ... ${end.trim()} markers`);
  fs.writeFileSync(README, text.slice(0, from + start.length) + table + text.slice(to));
  console.log(`written to ${README}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
