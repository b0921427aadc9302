#!/usr/bin/env node
// How far iconv-lite is from Windows on each code page both have, korvan giving Windows's
// values: the code units (all 65536, one at a time) that iconv-lite encodes to other bytes, and
// the codes it decodes to other characters: each single byte and, on the double-byte code pages,
// each lead and trail byte pair that is a character's code in Windows (the pair's character
// encodes back to the pair). Prints a Markdown
// table; `node bench/exactness.js --wasm` asks the WebAssembly build instead of the addon.
'use strict';

const iconv = require('iconv-lite');
const korvan = process.argv.includes('--wasm') ? require('../wasm.js') : require('../index.js');

// iconv-lite's names for the Windows code pages: its own cp and windows forms, and for 936 and
// 950 the standards a Node user may take for them.
const names = {
  874: ['windows874'],
  932: ['cp932', 'shiftjis'],
  936: ['cp936', 'gbk', 'gb18030'],
  949: ['cp949'],
  950: ['cp950', 'big5'],
};
for (let cp = 1250; cp <= 1258; ++cp) names[cp] = [`windows${cp}`];

const doubleByte = new Set([932, 936, 949, 950]);

function windowsBytes(text, codepage) {
  return Buffer.from(korvan.entext(text, codepage), 'base64');
}

function windowsText(bytes, codepage) {
  return korvan.detext(bytes.toString('base64'), codepage);
}

function pairs(codepage) {
  const list = [];
  for (let lead = 0x81; lead <= 0xfe; ++lead) {
    for (let trail = 0x40; trail <= 0xfe; ++trail) {
      const pair = Buffer.from([lead, trail]);
      const text = windowsText(pair, codepage);
      if (text.length === 1 && windowsBytes(text, codepage).equals(pair)) list.push(pair);
    }
  }
  return list;
}

function decodes(codepage, name, list) {
  let differ = 0;
  for (const bytes of list) if (iconv.decode(bytes, name) !== windowsText(bytes, codepage)) ++differ;
  return `${differ} of ${list.length}`;
}

function compare(codepage, name) {
  let encoded = 0;
  for (let unit = 0; unit < 0x10000; ++unit) {
    const text = String.fromCharCode(unit);
    if (!iconv.encode(text, name).equals(windowsBytes(text, codepage))) ++encoded;
  }
  const singles = [];
  for (let b = 0; b < 256; ++b) singles.push(Buffer.from([b]));
  return [encoded, decodes(codepage, name, singles), doubleByte.has(codepage) ? decodes(codepage, name, pairs(codepage)) : '-'];
}

console.log(`Differences of iconv-lite ${require('iconv-lite/package.json').version} from Windows (korvan ${korvan.build} build):\n`);
console.log('| code page | iconv-lite encoding | code units encoded differently (of 65536) | single bytes decoded differently | pairs decoded differently |');
console.log('| --- | --- | --- | --- | --- |');
for (const codepage of korvan.codepages()) {
  for (const name of names[codepage] ?? []) {
    if (!iconv.encodingExists(name)) continue;
    console.log(`| ${codepage} | ${name} | ${compare(codepage, name).join(' | ')} |`);
  }
}
