// Stored GetPass values wrapped in scrypt (node:crypto's), so that a copy of the table no longer
// gives the passwords away: the stored field becomes scrypt(GetPass(password)), and a login checks
// scrypt of GetPass of what was typed. The GetPass value is the library's; only the slow hash is
// here, and it is node:crypto's.
//
// The stored form is a PHC string: $scrypt$ln=<log2 N>,r=<r>,p=<p>$<salt>$<hash>, salt (16 random
// bytes) and hash (32 bytes) in Base64 without padding, scrypt's password the 32 upper-case
// digits of the GetPass value as ASCII. The parameters travel with the value, so that a site can
// raise them for new values and still check the old ones.
'use strict';

const crypto = require('node:crypto');
const { promisify } = require('node:util');

const scrypt = promisify(crypto.scrypt);

// 128 MiB and r = 8, p = 1: the first of OWASP's scrypt settings. Costs are in the README.
const DEFAULTS = Object.freeze({ ln: 17, r: 8, p: 1 });
const SALT_BYTES = 16;
const HASH_BYTES = 32;
const FORM = /^\$scrypt\$ln=([1-9][0-9]?),r=([1-9][0-9]{0,5}),p=([1-9][0-9]{0,5})\$([A-Za-z0-9+/]{22})\$([A-Za-z0-9+/]{43})$/;
const GETPASS = /^[0-9A-Fa-f]{32}$/;
// The most log2 N a value may name: 2 ** 32 blocks of 128 r bytes is far past any machine's memory.
const MAX_LN = 32;

const b64 = (bytes) => bytes.toString('base64').replace(/=+$/, '');

// What a wrong argument is, for an error's message: a string shown in part, never more.
function shown(value) {
  return JSON.stringify(value.length > 60 ? `${value.slice(0, 60)}...` : value);
}

// node:crypto's scrypt with exactly the memory the parameters need (OpenSSL's own count, the
// working block and the p blocks of the output), which its default of 32 MiB would refuse.
function hash(getPass, salt, { ln, r, p }) {
  const N = 2 ** ln;
  return scrypt(getPass, salt, HASH_BYTES, { N, r, p, maxmem: 128 * r * (N + p + 2) });
}

function parameters(options) {
  if (options === undefined) return DEFAULTS;
  if (typeof options !== 'object' || options === null || Array.isArray(options))
    throw new TypeError('The options must be an object of ln, r and p');
  const chosen = { ...DEFAULTS };
  for (const name of ['ln', 'r', 'p']) {
    const value = options[name];
    if (value === undefined) continue;
    const most = name === 'ln' ? MAX_LN : 999999;
    if (typeof value !== 'number' || !Number.isInteger(value) || value < 1 || value > most)
      throw new RangeError(`The scrypt parameter ${name} must be an integer from 1 to ${most}`);
    chosen[name] = value;
  }
  return chosen;
}

// The stored string's parts, or a RangeError naming the form it lacks.
function parse(stored) {
  const match = FORM.exec(stored);
  const ln = match ? Number(match[1]) : 0;
  if (!match || ln > MAX_LN) {
    throw new RangeError(`not a wrapped GetPass value ($scrypt$ln=<1 to ${MAX_LN}>,r=<r>,p=<p>$<22 Base64 salt>$<43 Base64 hash>): ${shown(stored)}`);
  }
  const salt = Buffer.from(match[4], 'base64');
  const digest = Buffer.from(match[5], 'base64');
  // The last character of each carries bits past the last byte: a value with them set is not one
  // this function wrote, and would otherwise stand for the same bytes as another string.
  if (b64(salt) !== match[4] || b64(digest) !== match[5])
    throw new RangeError(`not a wrapped GetPass value (the salt or hash holds bits past its last byte): ${shown(stored)}`);
  return { params: { ln, r: Number(match[2]), p: Number(match[3]) }, salt, digest };
}

// `getpass(text, codepage)` and `checked(value, name)` are the package's own.
function create(getpass, checked) {
  // The wrapped form of a stored GetPass value. A value that is not 32 hexadecimal digits is
  // refused: wrapping it would lock its user out without a word.
  async function wrapGetPass(value, options) {
    checked(value, 'The GetPass value');
    if (!GETPASS.test(value)) throw new RangeError(`not a GetPass value (32 hexadecimal digits): ${shown(value)}`);
    const params = parameters(options);
    const salt = crypto.randomBytes(SALT_BYTES);
    const digest = await hash(value.toUpperCase(), salt, params);
    return `$scrypt$ln=${params.ln},r=${params.r},p=${params.p}$${b64(salt)}$${b64(digest)}`;
  }

  // Whether the wrapped value is that of the password's GetPass value, compared in constant time.
  async function checkWrapped(password, stored, codepage) {
    checked(password, 'The password');
    const { params, salt, digest } = parse(checked(stored, 'The stored value'));
    const computed = await hash(getpass(password, codepage), salt, params);
    return crypto.timingSafeEqual(computed, digest);
  }

  return { wrapGetPass, checkWrapped };
}

module.exports = { create, DEFAULTS };
