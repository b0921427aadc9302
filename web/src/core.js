// The library's C interface in the browser: an instance of the WebAssembly build (src/layout.cpp
// and the library's objects), with each function taking and giving JavaScript strings. The page
// and its worker both load it; every value, message and code page list comes from the library.
'use strict';

// The module's bytes, which the page carries as Base64 (it may fetch nothing), compiled once; the
// worker is given the compiled module by the page.
function korvanCompile(base64) {
  const raw = atob(base64);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
  return WebAssembly.compile(bytes);
}

// An instance of the compiled module, with its functions on strings.
async function korvanLoad(compiled) {
  const m = await korvanModule({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled));
      return {};
    },
  });

  function cString(at) {
    const heap = m.HEAPU8;
    let end = at;
    while (heap[end] !== 0) ++end;
    return new TextDecoder().decode(heap.subarray(at, end));
  }

  const L = JSON.parse(cString(m._korvan_web_layout()));

  // Code units read one by one: the browser's UTF-16 decoder would replace a lone surrogate.
  function units(at, length) {
    const heap = m.HEAPU16;
    const start = at >>> 1;
    let s = '';
    for (let i = 0; i < length; i += 8192)
      s += String.fromCharCode.apply(null, heap.subarray(start + i, start + Math.min(length, i + 8192)));
    return s;
  }

  function latin1(at, length) {
    const heap = m.HEAPU8;
    let s = '';
    for (let i = 0; i < length; i += 8192)
      s += String.fromCharCode.apply(null, heap.subarray(at + i, at + Math.min(length, i + 8192)));
    return s;
  }

  // The module's memory for the call's arguments: `bytes` at the address returned, which stays
  // the module's until the next call (a text is copied in, the call made, the result read).
  let scratch = 0;
  let capacity = 0;
  function reserve(bytes) {
    if (scratch === 0 || bytes > capacity) {
      m._free(scratch);
      capacity = Math.max(4096, bytes);
      scratch = m._malloc(capacity);
      if (scratch === 0) {
        capacity = 0;
        throw new Error(statusText(L.E_NOMEM));
      }
    }
    return scratch;
  }

  function write(at, text) {
    const heap = m.HEAPU16;
    const start = at >>> 1;
    for (let i = 0; i < text.length; ++i) heap[start + i] = text.charCodeAt(i);
  }

  const statusText = (status) => cString(m._korvan_status_text(status));

  function check(status) {
    if (status !== L.OK) throw new Error(statusText(status));
  }

  // Result pointer and length, GetPass's 33 bytes, the match flag, then the problem.
  const OUT = 0;
  const PASS = 8;
  const MATCH = 44;
  const PROBLEM = 48;
  const ARGS = PROBLEM + ((L.PROBLEM_SIZE + 7) & ~7);

  // The text in the module's memory, after the slots above.
  function put(text) {
    const at = reserve(ARGS + 2 * text.length);
    write(at + ARGS, text);
    return at;
  }

  function convert(fn, codepage, text) {
    const at = put(text);
    check(fn(codepage, at + ARGS, text.length, at + OUT, at + OUT + 4));
    const heap = m.HEAPU32;
    const result = heap[(at + OUT) >>> 2];
    const value = units(result, heap[(at + OUT + 4) >>> 2]);
    m._korvan_free(result);
    return value;
  }

  const codepages = (() => {
    const count = m._korvan_codepages(0, 0);
    const at = reserve(4 * count);
    m._korvan_codepages(at, count);
    return Array.from(m.HEAPU32.subarray(at >>> 2, (at >>> 2) + count));
  })();

  // A batch on this thread (the module has no threads of its own): the texts as korvan_texts of
  // UTF-16 after the results, each result a string ('' where its text failed) and its status.
  const batchFns = {
    entext: m._korvan_entext_batch,
    detext: m._korvan_detext_batch,
    strict: m._korvan_detext_strict_batch,
  };
  function batch(op, codepage, texts) {
    const count = texts.length;
    let total = 0;
    for (let i = 0; i < count; ++i) total += texts[i].length;
    const each = op === 'getpass' ? 33 + 4 : L.RESULT_SIZE;
    const results = L.TEXT_SIZE * count;
    const slot = (results + each * count + 7) & ~7;
    const first = slot + 8;
    const block = reserve(first + 2 * total);
    let heap = m.HEAPU32;
    let at = block + first;
    for (let i = 0; i < count; ++i) {
      const t = texts[i];
      const word = (block + L.TEXT_SIZE * i) >>> 2;
      write(at, t);
      heap[word + L.TEXT_UNITS / 4] = at;
      heap[word + L.TEXT_LENGTH / 4] = t.length;
      heap[word + L.TEXT_FORM / 4] = L.FORM_UTF16;
      at += 2 * t.length;
    }
    const values = new Array(count);
    const statuses = new Array(count);
    if (op === 'getpass') {
      const passes = block + results;
      const codes = passes + 33 * count + ((4 - ((passes + 33 * count) & 3)) & 3);
      const status = m._korvan_getpass_batch(codepage, block, count, 1, passes, codes);
      if (status === L.E_NOMEM) check(status);
      heap = m.HEAPU32;
      for (let i = 0; i < count; ++i) {
        statuses[i] = heap[(codes >>> 2) + i];
        values[i] = statuses[i] === L.OK ? latin1(passes + 33 * i, 32) : '';
      }
      return { values, statuses };
    }
    const form = op === 'entext' ? L.FORM_UTF8 : L.FORM_UTF16;
    const status = batchFns[op](codepage, block, count, 1, form, block + slot, block + results);
    heap = m.HEAPU32;  // the memory as it is now: the results' block may have grown it
    const unitsAt = heap[(block + slot) >>> 2];
    if (unitsAt === 0) check(status === L.OK ? L.E_NOMEM : status);
    for (let i = 0; i < count; ++i) {
      const word = (block + results + L.RESULT_SIZE * i) >>> 2;
      const offset = heap[word + L.RESULT_OFFSET / 4];
      const length = heap[word + L.RESULT_LENGTH / 4];
      statuses[i] = heap[word + L.RESULT_STATUS / 4];
      values[i] = form === L.FORM_UTF8 ? latin1(unitsAt + offset, length) : units(unitsAt + 2 * offset, length);
    }
    m._korvan_free(unitsAt);
    return { values, statuses };
  }

  return {
    status: { OK: L.OK, DAMAGED: L.E_DAMAGED },
    version: cString(m._korvan_version()),
    libraryVersion: cString(m._korvan_library_version()),
    codepages,
    statusText,
    entext: (codepage, text) => convert(m._korvan_entext16, codepage, text),
    detext: (codepage, text) => convert(m._korvan_detext16, codepage, text),
    // The strict decode: { text } for a sound value, else { problem: { offset, inBytes, message } }
    // with the library's own sentence.
    detextStrict(codepage, text) {
      const at = put(text);
      const status = m._korvan_detext_strict16(codepage, at + ARGS, text.length, at + OUT, at + OUT + 4, at + PROBLEM);
      if (status === L.E_DAMAGED) {
        const p = at + PROBLEM;
        return {
          problem: {
            offset: m.HEAPU32[(p + L.PROBLEM_OFFSET) >>> 2],
            inBytes: m.HEAP32[(p + L.PROBLEM_IN_BYTES) >>> 2] !== 0,
            message: cString(p + L.PROBLEM_MESSAGE),
          },
        };
      }
      check(status);
      const heap = m.HEAPU32;
      const result = heap[(at + OUT) >>> 2];
      const value = units(result, heap[(at + OUT + 4) >>> 2]);
      m._korvan_free(result);
      return { text: value };
    },
    getpass(codepage, text) {
      const at = put(text);
      check(m._korvan_getpass16(codepage, at + ARGS, text.length, at + PASS));
      return latin1(at + PASS, 32);
    },
    // Compared by the library in constant time; the password stays in this page's memory.
    checkPassword(codepage, password, stored) {
      const storedBytes = new TextEncoder().encode(stored);
      const at = reserve(ARGS + 2 * password.length + storedBytes.length);
      write(at + ARGS, password);
      const storedAt = at + ARGS + 2 * password.length;
      m.HEAPU8.set(storedBytes, storedAt);
      check(m._korvan_check_password16(codepage, at + ARGS, password.length, storedAt, storedBytes.length, at + MATCH));
      const matches = m.HEAP32[(at + MATCH) >>> 2] !== 0;
      // The password's code units do not stay in the module's memory after the check.
      m.HEAPU8.fill(0, at + ARGS, storedAt);
      return matches;
    },
    batch,
  };
}
