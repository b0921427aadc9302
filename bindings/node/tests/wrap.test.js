// Wrapped GetPass values on each build: wrapGetPass's PHC string against a second computation with
// node:crypto's scrypt, checkWrapped against values the test makes itself, and what each refuses.
'use strict';

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { describe, it } = require('node:test');
const { promisify } = require('node:util');

const { builds } = require('./support.js');

const scrypt = promisify(crypto.scrypt);
const ABC = '474D81672214616C54497CB60DFF1F76';
// Cheap parameters for most cases; one value is wrapped at the default cost.
const CHEAP = { ln: 10, r: 8, p: 2 };
const PHC = /^\$scrypt\$ln=(\d+),r=(\d+),p=(\d+)\$([A-Za-z0-9+/]{22})\$([A-Za-z0-9+/]{43})$/;

// scrypt of the digits, written out as the README gives the form, without the package.
async function wrappedByHand(digits, salt, { ln, r, p }) {
  const hash = await scrypt(digits, salt, 32, { N: 2 ** ln, r, p, maxmem: 256 * 2 ** ln * r * p });
  const b64 = (bytes) => bytes.toString('base64').replace(/=+$/, '');
  return `$scrypt$ln=${ln},r=${r},p=${p}$${b64(salt)}$${b64(hash)}`;
}

const notGetPass = ['', ABC.slice(1), `${ABC}0`, ` ${ABC}`, `${ABC}\r\n`, `${ABC.slice(1)}G`, `${ABC.slice(1)}\u0666`];

for (const { name, api, skip } of builds) {
  describe(`${name} build, wrapped values`, { skip }, () => {
    it('wraps a stored value as scrypt of its upper-case digits, which crypto.scrypt gives too', async () => {
      for (const digits of [ABC, ABC.toLowerCase()]) {
        const stored = await api.wrapGetPass(digits, CHEAP);
        const [, ln, r, p, salt] = PHC.exec(stored) ?? assert.fail(stored);
        assert.deepEqual([ln, r, p].map(Number), [CHEAP.ln, CHEAP.r, CHEAP.p]);
        assert.equal(stored, await wrappedByHand(ABC, Buffer.from(salt, 'base64'), CHEAP));
        assert.notEqual(await api.wrapGetPass(digits, CHEAP), stored, 'a new salt each time');
      }
    });

    it('checks a password against a wrapped value, its own or one made by hand', async () => {
      const byHand = await wrappedByHand(ABC, crypto.randomBytes(16), { ln: 9, r: 4, p: 1 });
      const wide = '\u554A';
      const cases = [
        ['abc', await api.wrapGetPass(ABC.toLowerCase(), CHEAP), undefined, true],
        ['abd', await api.wrapGetPass(ABC, CHEAP), undefined, false],
        ['', await api.wrapGetPass(ABC, CHEAP), undefined, false],
        ['abc', byHand, undefined, true],
        ['ABC', byHand, undefined, false],
        [wide, await api.wrapGetPass(api.getpass(wide, 950), CHEAP), 950, true],
        [wide, await api.wrapGetPass(api.getpass(wide, 950), CHEAP), 936, false],
      ];
      for (const [password, stored, codepage, matches] of cases)
        assert.equal(await api.checkWrapped(password, stored, codepage), matches, `${password} on ${codepage}`);
    });

    it('wraps at scrypt ln=17, r=8, p=1 when no parameters are given', async () => {
      const stored = await api.wrapGetPass(ABC);
      assert.match(stored, /^\$scrypt\$ln=17,r=8,p=1\$/);
      assert.equal(await api.checkWrapped('abc', stored), true);
    });

    it('refuses a value that is not a GetPass value, and a stored value not of the wrapped form', async () => {
      for (const value of notGetPass)
        await assert.rejects(api.wrapGetPass(value, CHEAP), /^RangeError: not a GetPass value \(32 hexadecimal digits\)/, JSON.stringify(value));
      const good = await api.wrapGetPass(ABC, CHEAP);
      const [head, salt, hash] = good.split('$').slice(2);
      const malformed = [
        ABC, '', `${good}\n`, ` ${good}`, good.replace('$scrypt$', '$scrypt2$'),
        `$scrypt$${head}$${salt}A$${hash}`, `$scrypt$${head}$${salt}$${hash.slice(1)}`,
        `$scrypt$ln=0,r=8,p=2$${salt}$${hash}`, `$scrypt$ln=33,r=8,p=2$${salt}$${hash}`, `$scrypt$ln=10,r=08,p=2$${salt}$${hash}`,
        // the last character of the salt with bits past its 16 bytes
        `$scrypt$${head}$${salt.slice(0, 21)}${salt[21] === 'B' ? 'C' : 'B'}$${hash}`,
      ];
      for (const stored of malformed)
        await assert.rejects(api.checkWrapped('abc', stored), /^RangeError: not a wrapped GetPass value/, JSON.stringify(stored));
      await assert.rejects(api.checkWrapped('abc', good, 437), /^RangeError: code page 437 is not supported/);
      await assert.rejects(api.checkWrapped(5, good), TypeError);
      await assert.rejects(api.checkWrapped('abc', null), TypeError);
      await assert.rejects(api.wrapGetPass(Buffer.from(ABC)), TypeError);
      for (const options of [{ ln: 0 }, { ln: 33 }, { r: 1.5 }, { p: '1' }])
        await assert.rejects(api.wrapGetPass(ABC, options), RangeError, JSON.stringify(options));
      await assert.rejects(api.wrapGetPass(ABC, 17), TypeError);
    });
  });
}
