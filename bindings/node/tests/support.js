// What the tests share: the builds under test, the table of values, seeded random texts, and a new
// process to run a script in.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

// The default code page is the library's own (936) unless a test sets it in a child process.
delete process.env.KORVAN_CODEPAGE;

// KORVAN_TEST_BUILDS=native,wasm makes both required; otherwise a build that is not there is
// skipped, and said so.
const required = (process.env.KORVAN_TEST_BUILDS ?? '').split(',').filter(Boolean);

function loadBuild(name) {
  try {
    const api = require(name === 'native' ? '../index.js' : '../wasm.js');
    if (api.build !== name) throw new Error(`the ${name} build is not there: korvan fell back to ${api.build}`);
    return { name, api };
  } catch (error) {
    if (required.includes(name)) throw error;
    return { name, skip: `${name} build not available (${error.message.split('\n')[0]}); npm run build:${name}` };
  }
}

const builds = ['native', 'wasm'].map(loadBuild);

// The cases of one of the shared tables, tab-separated in four fields: each case's fields, line
// number and place, the header (whose first two fields are checked), comments and blank lines
// left out. A line that is not a case throws, so that a typing error in the table fails rather
// than drops a case.
function readTable(file, first, second) {
  const rows = [];
  let header = true;
  fs.readFileSync(file, 'utf8').split('\n').forEach((raw, index) => {
    const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
    if (line === '' || line.startsWith('#')) return;
    const fields = line.split('\t');
    const where = `${file}:${index + 1}`;
    if (fields.length !== 4) throw new Error(`${where}: not four fields`);
    if (header) {
      if (fields[0] !== first || fields[1] !== second) throw new Error(`${where}: not the header`);
      header = false;
      return;
    }
    rows.push({ fields, line: index + 1, where });
  });
  if (rows.length === 0) throw new Error(`${file}: no cases`);
  return rows;
}

const tables = path.join(__dirname, '..', '..', '..', 'tests');

// The table of values that every suite reads, tests/vectors.tsv of the source tree (the packed
// package does not hold it): { function, codepage, input, output, line } for each case.
function readVectors(file = path.join(tables, 'vectors.tsv')) {
  const functions = ['entext', 'detext', 'getpass'];
  return readTable(file, 'function', 'codepage').map(({ fields: [fn, codepage, input, output], line, where }) => {
    if (!functions.includes(fn) || !/^[0-9]+$/.test(codepage)) throw new Error(`${where}: not a case`);
    return { function: fn, codepage: Number(codepage), input, output, line };
  });
}

// The strict decode's cases, tests/strict.tsv, whose header says the format: { codepage, input,
// decoded, problem, line }, problem null for a text that passes, the input's escapes read.
function readStrict(file = path.join(tables, 'strict.tsv')) {
  const escapes = { r: '\r', n: '\n', t: '\t', '\\': '\\' };
  return readTable(file, 'codepage', 'input').map(({ fields: [codepage, escaped, decoded, problem], line, where }) => {
    if (!/^[0-9]+$/.test(codepage) || (decoded !== '' && problem !== '')) throw new Error(`${where}: not a case`);
    const input = escaped.replace(/\\(.?)/g, (_, c) => {
      if (!(c in escapes)) throw new Error(`${where}: an unknown escape`);
      return escapes[c];
    });
    return { codepage: Number(codepage), input, decoded, problem: problem || null, line };
  });
}

// A small fast generator, so that every run sees the same texts.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Texts of up to `longest` code units: ASCII, CJK, Latin and Cyrillic letters, controls and NUL, lone
// surrogates, and any unit at all.
function randomTexts(count, seed, longest = 40) {
  const next = random(seed);
  const unit = () => {
    const r = next();
    if (r < 0.4) return 0x20 + Math.floor(next() * 0x5f);
    if (r < 0.6) return 0x4e00 + Math.floor(next() * 0x5200);
    if (r < 0.7) return 0xa0 + Math.floor(next() * 0x3a0);
    if (r < 0.75) return Math.floor(next() * 0x20);
    if (r < 0.8) return 0xd800 + Math.floor(next() * 0x800);
    return Math.floor(next() * 0x10000);
  };
  const texts = new Array(count);
  for (let i = 0; i < count; ++i) {
    const units = new Array(Math.floor(next() * (longest + 1)));
    for (let j = 0; j < units.length; ++j) units[j] = unit();
    texts[i] = String.fromCharCode(...units);
  }
  return texts;
}

// Base64-like texts for DeText: the alphabet, padding in odd places, and some stray characters.
function randomBase64(count, seed, longest = 48) {
  const next = random(seed);
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const texts = new Array(count);
  for (let i = 0; i < count; ++i) {
    let text = '';
    const length = Math.floor(next() * (longest + 1));
    for (let j = 0; j < length; ++j) {
      const r = next();
      text += r < 0.9 ? alphabet[Math.floor(next() * 64)] : r < 0.96 ? '=' : String.fromCharCode(Math.floor(next() * 0x10000));
    }
    texts[i] = text;
  }
  return texts;
}

// Runs a script in a new node process, with the build loaded as `k` from the file `entry`: how
// it ended (status, signal) and what it wrote, so that a test sees a crash as a crash.
function child(build, script, { env = {}, args = [], timeout = 60000 } = {}) {
  const entry = path.join(__dirname, '..', build === 'native' ? 'index.js' : 'wasm.js');
  const source = `const entry = ${JSON.stringify(entry)}; const k = require(entry); ${script}`;
  return spawnSync(process.execPath, [...args, '-e', source],
    { env: { ...process.env, ...env }, encoding: 'utf8', timeout });
}

module.exports = { builds, readVectors, readStrict, randomTexts, randomBase64, child };
