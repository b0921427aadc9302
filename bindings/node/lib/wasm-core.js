// One instance of the WebAssembly build of the library, with the same single-text functions as
// the addon: each copies its text's UTF-16 code units into the module's memory, calls the C
// interface and reads the result. lib/wasm.js makes the main thread's instance and its batch
// forms; lib/wasm-worker.js makes one in each of their worker threads.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const factory = require('../wasm/korvan.js');

// The module, compiled once per thread that asks; a worker is given its parent's.
function compile() {
  return new WebAssembly.Module(fs.readFileSync(path.join(__dirname, '..', 'wasm', 'korvan.wasm')));
}

// An instance of the compiled module, started synchronously: the functions are there on return.
// options.setting is KORVAN_CODEPAGE for the library's default code page (none: 936), which only
// the main thread's instance is given;
// options.memory a WebAssembly.Memory to run in, else one of up to the build's maximum.
function load(compiled, { setting, memory } = {}) {
  const m = {
    codepageSetting: setting,
    instantiateWasm(imports, receive) {
      const instance = new WebAssembly.Instance(compiled, imports);
      receive(instance, compiled);
      return instance.exports;
    },
  };
  if (memory !== undefined) m.wasmMemory = memory;
  factory(m);
  // The korvan_status values by name, the forms of a batch's units and the sizes of korvan_text
  // {units, length, form}, korvan_result {offset, length, status} and korvan_problem {offset,
  // in_bytes, message}, whose numbers are 32-bit words in this module: from the library's header
  // (src/wasm-constants.cpp).
  const constants = Object.fromEntries(text(m, m._korvan_node_constants()).split(',')
    .map((pair) => pair.split('=')).map(([name, value]) => [name, Number(value)]));
  const { FORM_UTF8: UTF8, FORM_UTF16: UTF16, TEXT, RESULT, PROBLEM } = constants;
  const status = Object.freeze(Object.fromEntries(Object.entries(constants).filter(([name]) => /^(OK|E_)/.test(name))));
  // Memory that ran out: an allocation of the glue's own that fails gives it too, so that
  // lib/api.js reports both alike.
  const { E_NOMEM, E_DAMAGED } = status;
  // Result pointer and length, then GetPass's 33 bytes, then a strict decode's korvan_problem.
  const slots = m._malloc(8 + 36 + PROBLEM);
  if (slots === 0) throw new Error('korvan: out of memory');
  const pass = slots + 8;
  const problem = slots + 44;
  const batches = {
    entext: [m._korvan_entext_batch, UTF8],
    detext: [m._korvan_detext_batch, UTF16],
    detextStrict: [m._korvan_detext_strict_batch, UTF16],
  };
  let input = 0;
  let capacity = 0;

  // `bytes` of the module's memory at `input`, the buffer growing as texts do; 0 when the memory
  // cannot hold them (malloc gives 0 then, and writing there would overwrite the module).
  function reserve(bytes) {
    if (input === 0 || bytes > capacity) {
      m._free(input);
      capacity = Math.max(256, bytes);
      input = m._malloc(capacity);
      if (input === 0) capacity = 0;
    }
    return input;
  }

  // The text's units at `at`, the memory already reserved.
  function write(at, text) {
    if (text.length <= 64) {
      const heap = m.HEAPU16;
      const start = at >>> 1;
      for (let i = 0; i < text.length; ++i) heap[start + i] = text.charCodeAt(i);
    } else {
      Buffer.from(m.HEAPU8.buffer, at, text.length * 2).write(text, 'utf16le');
    }
  }

  // The text in the module's memory at the address returned, or 0 when it does not fit.
  function put(text) {
    const at = reserve(text.length * 2);
    if (at !== 0) write(at, text);
    return at;
  }

  // A batch through the library's batch functions, on this thread alone (threads = 1: the module
  // has no threads; lib/wasm.js shares a batch out over worker threads): the texts in the module's
  // memory as korvan_texts of UTF-16, the results in order, or the first failure's status.
  // EnText's results come as UTF-8, which for Base64 is Latin-1 too; DeText's as UTF-16. A batch's
  // results are read as one string and cut into each one's, which costs less than a string each.
  function batch(op, codepage, texts) {
    const count = texts.length;
    let total = 0;
    for (let i = 0; i < count; ++i) total += texts[i].length;
    // The korvan_texts, the results (korvan_results, or GetPass's 33 bytes each), the block's
    // address, then the texts' units.
    const results = TEXT * count;
    const slot = results + (((op === 'getpass' ? 33 * count : RESULT * count) + 3) & ~3);
    const first = slot + 4;
    const block = reserve(first + 2 * total);
    if (block === 0) return E_NOMEM;
    let heap = m.HEAPU32;
    let at = block + first;
    for (let i = 0, word = block >>> 2; i < count; ++i, word += 3) {
      const t = texts[i];
      write(at, t);
      heap[word] = at;
      heap[word + 1] = t.length;
      heap[word + 2] = UTF16;
      at += 2 * t.length;
    }
    const out = new Array(count);
    if (op === 'getpass') {
      const status = m._korvan_getpass_batch(codepage, block, count, 1, block + results, 0);
      if (status !== 0) return status;
      const digits = Buffer.from(m.HEAPU8.buffer, block + results, 33 * count).toString('latin1');
      for (let i = 0; i < count; ++i) out[i] = digits.slice(33 * i, 33 * i + 32);
      return out;
    }
    const [fn, form] = batches[op];
    const status = fn(codepage, block, count, 1, form, block + slot, block + results);
    heap = m.HEAPU32;  // a view of the memory as it is now: the block may have grown it
    const units = heap[(block + slot) >>> 2];
    const where = (block + results) >>> 2;
    if (status !== 0) {
      // A batch with a failed text still has its block of results.
      m._korvan_free(units);
      if (status !== E_DAMAGED) return status;
      // The batch says which texts are damaged, not why: the first one's problem is that of a
      // strict decode of that text alone.
      let index = 0;
      while (index < count && heap[where + 3 * index + 2] !== E_DAMAGED) ++index;
      if (index === count) return status;
      const found = strict(codepage, texts[index]);
      return typeof found === 'object' ? { ...found, index } : found;
    }
    // The last result ends the block, but for its NUL.
    const end = count === 0 ? 0 : heap[where + 3 * (count - 1)] + heap[where + 3 * (count - 1) + 1] + 1;
    const all = form === UTF8
      ? Buffer.from(m.HEAPU8.buffer, units, end).toString('latin1')
      : Buffer.from(m.HEAPU8.buffer, units, 2 * end).toString('utf16le');
    m._korvan_free(units);
    for (let i = 0, word = where; i < count; ++i, word += 3) out[i] = all.slice(heap[word], heap[word] + heap[word + 1]);
    return out;
  }

  function units(at, length) {
    if (length <= 64) {
      const heap = m.HEAPU16;
      return String.fromCharCode.apply(null, heap.subarray(at >>> 1, (at >>> 1) + length));
    }
    return Buffer.from(m.HEAPU8.buffer, at, length * 2).toString('utf16le');
  }

  // The result that a call left in the slots, freed.
  function taken() {
    const heap = m.HEAPU32;
    const result = heap[slots >>> 2];
    const value = units(result, heap[(slots + 4) >>> 2]);
    m._korvan_free(result);
    return value;
  }

  function convert(fn, codepage, text) {
    const at = put(text);
    if (at === 0) return E_NOMEM;
    const status = fn(codepage, at, text.length, slots, slots + 4);
    return status !== 0 ? status : taken();
  }

  // DeText by the strict rule: the text, a status, or for a damaged text its problem, as the
  // addon gives it: { offset, inBytes, message }.
  function strict(codepage, base64) {
    const at = put(base64);
    if (at === 0) return E_NOMEM;
    const status = m._korvan_detext_strict16(codepage, at, base64.length, slots, slots + 4, problem);
    if (status === E_DAMAGED) {
      const heap = m.HEAPU32;
      return { offset: heap[problem >>> 2], inBytes: heap[(problem + 4) >>> 2] !== 0, message: text(m, problem + 8) };
    }
    return status !== 0 ? status : taken();
  }

  const codepages = () => {
    const count = m._korvan_codepages(0, 0);
    const at = reserve(count * 4);
    if (at === 0) throw new Error('korvan: out of memory');
    m._korvan_codepages(at, count);
    return Array.from(m.HEAPU32.subarray(at >>> 2, (at >>> 2) + count));
  };

  const core = {
    // What code page 0 names in this instance, read by the library once, as it started; 0 when
    // the setting names none, and then the library's reason.
    defaultCodepage: m._korvan_default_codepage(),
    status,
    // The library's sentence for a code page it refuses, or null; 0 is refused too when noDefault.
    // The 64-bit number goes as two halves, low first (the module is built without BigInt).
    codepageError(codepage, noDefault) {
      const fn = noDefault ? m._korvan_codepage_error_no_default : m._korvan_codepage_error;
      const at = fn(codepage >>> 0, Math.floor(codepage / 2 ** 32) | 0);
      return at === 0 ? null : text(m, at);
    },
    // The sentence for a number that no integer argument holds, written as JavaScript writes it.
    codepageErrorNamed(number) {
      const bytes = Buffer.byteLength(number, 'utf8');
      const at = reserve(bytes + 1);
      if (at === 0) throw new Error('korvan: out of memory');
      Buffer.from(m.HEAPU8.buffer, at, bytes).write(number, 'utf8');
      m.HEAPU8[at + bytes] = 0;
      return text(m, m._korvan_codepage_error_named(at));
    },
    version: () => text(m, m._korvan_version()),
    libraryVersion: text(m, m._korvan_library_version()),
    simdVersions() {
      const versions = {};
      for (let step = 0, name; (name = m._korvan_step_name(step)) !== 0; ++step)
        versions[text(m, name)] = text(m, m._korvan_step_version(step));
      return versions;
    },
    codepages,
    supported: (codepage) => m._korvan_codepage_supported(codepage) !== 0,
    entext: (codepage, text) => convert(m._korvan_entext16, codepage, text),
    detext: (codepage, text) => convert(m._korvan_detext16, codepage, text),
    detextStrict: strict,
    getpass(codepage, text) {
      const at = put(text);
      if (at === 0) return E_NOMEM;
      const status = m._korvan_getpass16(codepage, at, text.length, pass);
      return status !== 0 ? status : Buffer.from(m.HEAPU8.buffer, pass, 32).toString('latin1');
    },
    checkPassword(codepage, password, stored) {
      const at = put(password);
      if (at === 0) return E_NOMEM;
      const bytes = Buffer.byteLength(stored, 'utf8');
      const copy = m._malloc(bytes + 1);
      if (copy === 0) return E_NOMEM;
      Buffer.from(m.HEAPU8.buffer, copy, bytes).write(stored, 'utf8');
      const status = m._korvan_check_password16(codepage, at, password.length, copy, bytes, slots);
      m._free(copy);
      return status !== 0 ? status : m.HEAPU32[slots >>> 2] !== 0;
    },
    // A batch of one operation: the results in order, or the first failure's status.
    run: batch,
  };
  return core;
}

// A NUL-terminated UTF-8 string of the module's memory.
function text(m, at) {
  const heap = m.HEAPU8;
  let end = at;
  while (heap[end] !== 0) ++end;
  return Buffer.from(heap.buffer, at, end - at).toString('utf8');
}

module.exports = { compile, load };
