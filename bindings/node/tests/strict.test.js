// The strict decode on each build: the cases of tests/strict.tsv by detext and detextMany, the
// first damaged text of a batch named wherever it falls among the parts a batch is split into.
'use strict';

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');

const { builds, readStrict, randomTexts } = require('./support.js');

const cases = readStrict();
const strict = { strict: true };

// The error of a damaged text: a RangeError with the library's sentence, `texts[i]: ` before it
// in a batch.
function damaged(message, index) {
  return (error) => {
    assert.ok(error instanceof RangeError, String(error));
    assert.equal(error.code, 'KORVAN_DAMAGED');
    assert.equal(error.message, index === undefined ? message : `texts[${index}]: ${message}`);
    assert.equal(error.index, index);
    return true;
  };
}

for (const { name, api, skip } of builds) {
  describe(`${name} build, strict`, { skip }, () => {
    it('decodes the sound texts of strict.tsv and names the problem of each damaged one', () => {
      for (const { codepage, input, decoded, problem, line } of cases) {
        const what = `strict.tsv:${line}: ${JSON.stringify(input)} on ${codepage}`;
        if (problem === null) assert.equal(api.detext(input, codepage, strict), decoded, what);
        else assert.throws(() => api.detext(input, codepage, strict), damaged(problem), what);
        // Without the option, the component's own rule: never an error.
        assert.equal(typeof api.detext(input, codepage, { strict: false }), 'string', what);
      }
    });

    it('says where the problem is, in characters of the text or bytes of what it decodes to', () => {
      for (const [input, offset, inBytes] of [['YbCh\r\n', 4, false], ['YbA=', 1, true]]) {
        assert.throws(() => api.detext(input, 936, strict), (error) =>
          error.offset === offset && error.inBytes === inBytes, input);
      }
    });

    it('gives the cases of strict.tsv in a batch, a damaged one named by its index', async () => {
      for (const { codepage, input, decoded, problem, line } of cases) {
        const batch = ['YQ==', input, 'YWI='];
        const what = `strict.tsv:${line}`;
        if (problem === null) assert.deepEqual(await api.detextMany(batch, codepage, strict), ['a', decoded, 'ab'], what);
        else await assert.rejects(api.detextMany(batch, codepage, strict), damaged(problem, 1), what);
      }
    });

    it('names the first damaged text of a large batch on any number of threads', async () => {
      // Large enough to be split among threads or worker threads; the damaged texts fall in the
      // first part, in a later one, and at the end.
      const damage = cases.filter((c) => c.problem !== null && c.codepage === 936);
      // EnText of some code units writes bytes that the code page does not read back (a
      // character its table lacks): those values are left out.
      const passes = (t) => { try { api.detext(t, 936, strict); return true; } catch { return false; } };
      const sound = randomTexts(50000, 31).map((t) => api.entext(t, 936)).filter(passes).slice(0, 40000);
      assert.equal(sound.length, 40000);
      assert.deepEqual(await api.detextMany(sound, 936, strict), await api.detextMany(sound, 936));
      for (const threads of [1, 2, 0]) {
        for (const places of [[0], [17], [23456, 23457, 30000], [39999]]) {
          const texts = sound.slice();
          places.forEach((at, i) => { texts[at] = damage[(at + i) % damage.length].input; });
          await assert.rejects(api.detextMany(texts, 936, { strict: true, threads }),
            damaged(damage[places[0] % damage.length].problem, places[0]), `threads ${threads}, at ${places}`);
        }
      }
    });

    it('refuses a strict option that is not a boolean', async () => {
      for (const value of ['yes', 1, null]) {
        assert.throws(() => api.detext('YQ==', 936, { strict: value }), /^TypeError: The strict option must be a boolean/);
        await assert.rejects(api.detextMany(['YQ=='], 936, { strict: value }), TypeError);
      }
      assert.throws(() => api.detext('YQ==', 936, 'strict'), TypeError);
    });
  });
}
