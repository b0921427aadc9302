// The package's functions over one build of the library (the addon or the WebAssembly module):
// argument checks and Node-style errors here, every value from the library.
'use strict';

const { constants: { MAX_STRING_LENGTH } } = require('node:buffer');

const wrap = require('./wrap.js');

// The most threads a batch may be asked for: more is a mistake, not a machine.
const MAX_THREADS = 1024;

// What a wrong argument is, for a TypeError's message. Only a primitive is written out: turning
// an object or a function into text would run the caller's own toString.
function describe(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'an array';
  if (typeof value === 'function') return 'a function';
  return typeof value === 'object' ? 'an object' : `${typeof value} ${String(value)}`.slice(0, 40);
}

function create(core, build) {
  const numbers = Object.freeze(core.codepages());
  const { E_CODEPAGE, E_NOMEM } = core.status;

  // The library's sentence; for 0, the default's reason, from KORVAN_CODEPAGE as it was read at
  // load (the variable's value now may be another). A number that no integer argument holds
  // (936.5, NaN, 2 ** 53) is named as JavaScript writes it.
  function unsupported(codepage) {
    const text = Number.isSafeInteger(codepage)
      ? core.codepageError(codepage, false)
      : core.codepageErrorNamed(String(codepage));
    const error = new RangeError(text);
    error.code = 'KORVAN_CODEPAGE';
    return error;
  }

  function codepageOf(codepage) {
    if (codepage === undefined) return 0;
    if (typeof codepage !== 'number') throw new TypeError(`The code page must be a number, not ${describe(codepage)}`);
    if (!Number.isInteger(codepage) || codepage < 0 || codepage > 0xffffffff) throw unsupported(codepage);
    return codepage;
  }

  function checked(value, name) {
    if (typeof value !== 'string') throw new TypeError(`${name} must be a string, not ${describe(value)}`);
    return value;
  }

  function fail(status, codepage) {
    if (status === E_CODEPAGE) throw unsupported(codepage);
    if (status === E_NOMEM) throw new Error('korvan: out of memory');
    if (status === core.TOO_LONG) {
      const error = new RangeError(`korvan: the result is longer than the longest string V8 can make, ${MAX_STRING_LENGTH} code units`);
      error.code = 'KORVAN_TOO_LONG';
      throw error;
    }
    throw new Error(`korvan: the library failed with status ${status}`);
  }

  function entext(text, codepage) {
    const cp = codepageOf(codepage);
    const result = core.entext(cp, checked(text, 'The text'));
    return typeof result === 'string' ? result : fail(result, cp);
  }

  // A text the strict decode refuses: a RangeError with the library's sentence, prefixed by the
  // item's place in a batch.
  function damaged({ offset, inBytes, message, index }) {
    const error = new RangeError(index === undefined ? message : `texts[${index}]: ${message}`);
    error.code = 'KORVAN_DAMAGED';
    error.offset = offset;
    error.inBytes = inBytes;
    if (index !== undefined) error.index = index;
    return error;
  }

  function detext(text, codepage, options) {
    const cp = codepageOf(codepage);
    const { strict } = optionsOf(options);
    const result = (strict ? core.detextStrict : core.detext)(cp, checked(text, 'The text'));
    if (typeof result === 'string') return result;
    if (typeof result === 'object') throw damaged(result);
    return fail(result, cp);
  }

  function getpass(text, codepage) {
    const cp = codepageOf(codepage);
    const result = core.getpass(cp, checked(text, 'The text'));
    return typeof result === 'string' ? result : fail(result, cp);
  }

  function checkPassword(password, stored, codepage) {
    const cp = codepageOf(codepage);
    const result = core.checkPassword(cp, checked(password, 'The password'), checked(stored, 'The stored value'));
    return typeof result === 'boolean' ? result : fail(result, cp);
  }

  // The options of a call: strict, DeText by the strict rule; threads, the most threads a batch
  // computes on, the C interface's: 0 (or none given) every processor the process may use, 1 one
  // thread alone, N at most N. Each is read once.
  function optionsOf(options) {
    if (options === undefined) return { strict: false, threads: 0 };
    if (typeof options !== 'object' || options === null || Array.isArray(options))
      throw new TypeError(`The options must be an object, not ${describe(options)}`);
    const { strict = false, threads = 0 } = options;
    if (typeof strict !== 'boolean') throw new TypeError(`The strict option must be a boolean, not ${describe(strict)}`);
    if (typeof threads !== 'number') throw new TypeError(`The threads must be a number, not ${describe(threads)}`);
    if (!Number.isInteger(threads) || threads < 0 || threads > MAX_THREADS)
      throw new RangeError(`The threads must be an integer from 0 to ${MAX_THREADS}, not ${threads}`);
    return { strict, threads };
  }

  // One batch, computed by the library's batch functions: the build shares it out over threads.
  // `strictRun`, where given, computes it by the strict rule when the options ask.
  function many(run, strictRun) {
    return async (texts, codepage, options) => {
      const cp = codepageOf(codepage);
      if (!Array.isArray(texts)) throw new TypeError(`The texts must be an array, not ${describe(texts)}`);
      const { strict, threads } = optionsOf(options);
      // Each element is read once, into an array of our own: an element that is a getter could
      // otherwise pass the check as a string and reach the library as something else.
      const count = texts.length;
      const list = new Array(count);
      for (let i = 0; i < count; ++i) list[i] = checked(texts[i], `texts[${i}]`);
      if (!core.supported(cp)) throw unsupported(cp);
      const results = await (strict && strictRun ? strictRun : run)(cp, list, threads);
      if (typeof results === 'number') return fail(results, cp);
      if (!Array.isArray(results)) throw damaged(results);
      return results;
    };
  }

  const { wrapGetPass, checkWrapped } = wrap.create(getpass, checked);

  const version = () => core.version();

  // The component's class, for code ported from ASP: new URL() converts with the default code
  // page, new URL(932) with code page 932.
  class URL {
    #codepage;

    constructor(codepage) {
      this.#codepage = codepageOf(codepage);
      if (!core.supported(this.#codepage)) throw unsupported(this.#codepage);
    }

    EnText(text) { return entext(text, this.#codepage); }

    DeText(text) { return detext(text, this.#codepage); }

    GetPass(text) { return getpass(text, this.#codepage); }

    Version() { return version(); }
  }

  const api = {
    entext,
    detext,
    getpass,
    checkPassword,
    wrapGetPass,
    checkWrapped,
    entextMany: many(core.entextMany),
    detextMany: many(core.detextMany, core.detextStrictMany),
    getpassMany: many(core.getpassMany),
    version,
    libraryVersion: core.libraryVersion,
    simdVersions: () => core.simdVersions(),
    codepages: () => numbers.slice(),
    URL,
    build,
  };
  api.default = api;
  return Object.freeze(api);
}

module.exports = { create };
