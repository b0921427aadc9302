// The package's functions, on each build: the values of tests/vectors.tsv, errors, lone
// surrogates and U+0000, the class, and the batch forms against the single ones.
'use strict';

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');

const { builds, readVectors, randomTexts, randomBase64, child } = require('./support.js');

const ABC = '474D81672214616C54497CB60DFF1F76';
const vectors = readVectors();
const methods = { entext: 'EnText', detext: 'DeText', getpass: 'GetPass' };

// The code units that the table cannot hold. U+0000, both ways:
const texts = [
  [936, 'a\u0000b', 'YQBi'],
];

// Lone surrogates and pairs, which do not come back as they went.
const oneWay = [
  ['entext', 936, '\uD800', 'Pw=='],             // a lone surrogate is "?"
  ['entext', 936, '\uDC00x', 'P3g='],
  ['entext', 936, '\uD83D\uDE00', 'Pz8='],       // a pair is two units, two "?"
];

const stored = [
  ['abc', ABC, true],
  ['abc', ABC.toLowerCase(), true],
  ['abd', ABC, false],
  ['abc', ABC.slice(0, 31), false],
  ['abc', `${ABC} `, false],
  ['abc', `${ABC.slice(0, 31)}\u0016`, false],
  ['abc', `${ABC.slice(0, 31)}\u0666`, false],  // a digit, but not an ASCII one
  ['abc', '', false],
];

// A function and an object that throw when made into text: the TypeError must not call them.
const hostile = Object.assign(() => 1, { toString() { throw new Error('boom'); } });
const hostileObject = { [Symbol.toPrimitive]() { throw new Error('boom'); } };
const notStrings = [undefined, null, 5, {}, ['abc'], Buffer.from('abc'), Symbol('abc'), hostile, hostileObject];
const SUPPORTED = '; the supported code pages are 874, 932, 936, 949, 950 and 1250 to 1258';
const badCodepages = [437, 65001, 1, 936.5, -1, NaN, 2 ** 32, 2 ** 64, -Infinity];
// A batch's threads option that is refused, and how.
const badThreads = [
  [{ threads: -1 }, RangeError], [{ threads: 1.5 }, RangeError], [{ threads: 1025 }, RangeError],
  [{ threads: NaN }, RangeError], [{ threads: Infinity }, RangeError],
  [{ threads: '2' }, TypeError], [{ threads: null }, TypeError], [{ threads: 2n }, TypeError],
  [4, TypeError], [null, TypeError], [[2], TypeError],
];

function node(script, env, build) {
  const { status, stdout, stderr } = child(build, script, { env });
  assert.equal(status, 0, stderr);
  return stdout.trim();
}

for (const { name, api, skip } of builds) {
  describe(`${name} build`, { skip }, () => {
    it('gives the values of the table, by its functions and by the class', () => {
      // On 936, the default here, also with the code page left out and as 0.
      for (const { function: fn, codepage, input, output, line } of vectors) {
        const what = `vectors.tsv:${line}: ${fn} ${JSON.stringify(input)} on ${codepage}`;
        assert.equal(api[fn](input, codepage), output, what);
        assert.equal(new api.URL(codepage)[methods[fn]](input), output, `${what}, URL`);
        if (codepage !== 936) continue;
        assert.equal(api[fn](input), output, `${what}, by default`);
        assert.equal(api[fn](input, 0), output, `${what}, as 0`);
        assert.equal(new api.URL()[methods[fn]](input), output, `${what}, URL by default`);
      }
    });

    it('gives U+0000 both ways and each code unit of a lone surrogate or a pair', () => {
      for (const [codepage, text, base64] of texts) {
        assert.equal(api.entext(text, codepage), base64, `EnText ${JSON.stringify(text)} on ${codepage}`);
        assert.equal(api.detext(base64, codepage), text, `DeText ${base64} on ${codepage}`);
      }
      for (const [fn, codepage, text, result] of oneWay)
        assert.equal(api[fn](text, codepage), result, `${fn} ${JSON.stringify(text)}`);
    });

    it('gives GetPass of code units and checks stored values', () => {
      assert.equal(api.getpass('\uD800'), api.getpass('?'));
      assert.notEqual(api.getpass('a\u0000'), api.getpass('a'));
      for (const [password, value, matches] of stored)
        assert.equal(api.checkPassword(password, value), matches, `${password} against ${JSON.stringify(value)}`);
      assert.equal(api.checkPassword('\uD800', api.getpass('?')), true);
      assert.equal(api.checkPassword('\u554A', api.getpass('\u554A', 950), 950), true);
      assert.equal(api.checkPassword('\u554A', api.getpass('\u554A', 950)), api.getpass('\u554A') === api.getpass('\u554A', 950));
    });

    it('tells its version and code pages', () => {
      assert.equal(api.version(), '1.0');
      // The library's full version begins with the package's, which CMakeLists.txt holds equal.
      assert.match(api.libraryVersion, /^\d+\.\d+\.\d+\.\d+$/);
      assert.ok(api.libraryVersion.startsWith(`${require('../package.json').version}.`), api.libraryVersion);
      const steps = api.simdVersions();
      assert.ok('base64-encode' in steps, JSON.stringify(steps));
      for (const [step, version] of Object.entries(steps)) assert.match(`${step} ${version}`, /^[a-z0-9-]+ [a-z0-9.-]+$/);
      api.simdVersions()['base64-encode'] = 'changed';
      assert.deepEqual(api.simdVersions(), steps);
      assert.deepEqual(api.codepages(), [874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258]);
      api.codepages().push(1);
      assert.equal(api.codepages().length, 14);
    });

    it('throws a TypeError for a text that is not a string', () => {
      for (const value of notStrings) {
        for (const fn of ['entext', 'detext', 'getpass']) assert.throws(() => api[fn](value), TypeError);
        assert.throws(() => api.checkPassword(value, ABC), TypeError);
        assert.throws(() => api.checkPassword('abc', value), TypeError);
      }
      assert.throws(() => api.entext('a', '936'), TypeError);
      assert.throws(() => api.entext('a', hostile), /The code page must be a number, not a function$/);
    });

    it('throws a RangeError naming an unsupported code page and the accepted ones', () => {
      for (const codepage of badCodepages) {
        for (const fn of ['entext', 'detext', 'getpass']) {
          assert.throws(() => api[fn]('a', codepage), (error) => error instanceof RangeError &&
            error.code === 'KORVAN_CODEPAGE' && error.message === `code page ${codepage} is not supported${SUPPORTED}`);
        }
        assert.throws(() => api.checkPassword('a', ABC, codepage), RangeError);
        assert.throws(() => new api.URL(codepage), RangeError);
      }
    });

    it('takes the default code page from KORVAN_CODEPAGE, and says when it is wrong', () => {
      assert.equal(node("process.stdout.write(k.entext('\\u00E9') + ' ' + new k.URL().EnText('\\u00E9'))",
        { KORVAN_CODEPAGE: '1252' }, name), '6Q== 6Q==');
      const message = node("try { k.getpass('a') } catch (e) { console.log(e.constructor.name, e.message) }",
        { KORVAN_CODEPAGE: '123' }, name);
      // The library's reason, which names the variable, the number and the accepted ones.
      assert.equal(message.trim(), `RangeError the variable KORVAN_CODEPAGE: code page 123 is not supported${SUPPORTED}`);
    });

    it('reads KORVAN_CODEPAGE once, when it is loaded, for the single and the batch forms', () => {
      // The variable at load, then another value; a batch large enough to go to other threads.
      const script = (later) => `
        process.env.KORVAN_CODEPAGE = ${JSON.stringify(later)};
        const texts = Array(1000).fill('\\u00E9');
        const outcome = async (call) => {
          try { return await call(); } catch (e) { return e.constructor.name + ' ' + e.code + ' ' + e.message; }
        };
        (async () => console.log(JSON.stringify([
          await outcome(() => k.getpass(texts[0])), await outcome(() => k.entext(texts[0])),
          await outcome(async () => (await k.getpassMany(texts))[999]), await outcome(async () => (await k.entextMany(texts))[999]),
        ])))();`;
      for (const [atLoad, later, codepage] of [[undefined, '1252', 936], ['1252', '932', 1252], ['1252', '', 1252], ['123', '1252']]) {
        const { status, stdout, stderr } = child(name, script(later), { env: { KORVAN_CODEPAGE: atLoad } });
        assert.equal(status, 0, stderr);
        const [pass, base64, passes, encoded] = JSON.parse(stdout);
        const what = `KORVAN_CODEPAGE ${atLoad} at load, then ${later}`;
        if (codepage === undefined) {
          assert.match(pass, /^RangeError KORVAN_CODEPAGE /, what);
          assert.deepEqual([base64, passes, encoded], [pass, pass, pass], what);
        } else {
          assert.deepEqual([pass, base64, passes, encoded],
            [api.getpass('\u00E9', codepage), api.entext('\u00E9', codepage), api.getpass('\u00E9', codepage), api.entext('\u00E9', codepage)], what);
        }
      }
    });

    it('has the class URL of ASP code', () => {
      // Its values are those of the table (above).
      const url = new api.URL();
      assert.equal(url.Version(), '1.0');
      assert.throws(() => url.EnText(1), TypeError);
    });

    it('gives the single forms\' results in its batch forms, on 100,000 random texts', async () => {
      const random = randomTexts(100000, 12);
      const base64 = randomBase64(100000, 13);
      for (const codepage of [undefined, 932, 1252]) {
        assert.deepEqual(await api.getpassMany(random, codepage), random.map((t) => api.getpass(t, codepage)));
        const encoded = await api.entextMany(random, codepage);
        assert.deepEqual(encoded, random.map((t) => api.entext(t, codepage)));
        assert.deepEqual(await api.detextMany(encoded, codepage), encoded.map((t) => api.detext(t, codepage)));
        assert.deepEqual(await api.detextMany(base64, codepage), base64.map((t) => api.detext(t, codepage)));
      }
      assert.deepEqual(await api.getpassMany([]), []);
    });

    it('gives the same results on any number of threads', async () => {
      const random = randomTexts(20000, 14);
      const encoded = random.map((t) => api.entext(t, 932));
      const expected = [random.map((t) => api.getpass(t, 932)), encoded, encoded.map((t) => api.detext(t, 932))];
      for (const threads of [undefined, 0, 1, 2, 3, 1024]) {
        const results = await Promise.all([api.getpassMany(random, 932, { threads }),
          api.entextMany(random, 932, { threads }), api.detextMany(encoded, 932, { threads })]);
        assert.deepEqual(results, expected, `threads ${threads}`);
      }
      assert.deepEqual(await api.entextMany(['a'], undefined, {}), ['YQ==']);
    });

    it('rejects a threads option that is not an integer from 0 to 1024', async () => {
      for (const [i, [options, type]] of badThreads.entries()) {
        for (const fn of ['entextMany', 'detextMany', 'getpassMany'])
          await assert.rejects(api[fn](['YQ=='], 936, options), type, `${fn}, badThreads[${i}]`);
      }
      await assert.rejects(api.getpassMany(['a'], 936, { threads: 1025 }), /^RangeError: The threads must be an integer from 0 to 1024, not 1025$/);
      await assert.rejects(api.getpassMany(['a'], 936, { threads: '2' }), /^TypeError: The threads must be a number, not string 2$/);
    });

    it('rejects a batch that is not an array of strings, or names no supported code page', async () => {
      await assert.rejects(api.getpassMany('abc'), TypeError);
      await assert.rejects(api.entextMany(['a', 1]), /texts\[1\] must be a string/);
      await assert.rejects(api.getpassMany(hostile), /The texts must be an array, not a function$/);
      await assert.rejects(api.getpassMany(['a', hostile]), /texts\[1\] must be a string, not a function$/);
      await assert.rejects(api.detextMany(['YQ=='], 437), RangeError);
    });

    it('reads each text of a batch once, so a getter cannot hand over something else', async () => {
      let reads = 0;
      const texts = ['abc'];
      Object.defineProperty(texts, 0, { get: () => (++reads === 1 ? 'abc' : 5) });
      assert.deepEqual(await api.getpassMany(texts), [api.getpass('abc')]);
      assert.equal(reads, 1);
    });
  });
}
