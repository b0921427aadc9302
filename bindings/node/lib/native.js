// The Node-API addon: the one built here from source, else the one the package ships for this
// platform. Throws when neither loads.
'use strict';

const { constants } = require('node:buffer');
const path = require('node:path');

const root = path.join(__dirname, '..');
const candidates = [
  path.join(root, 'build', 'native', 'Release', 'korvan.node'),
  path.join(root, 'prebuilds', `${process.platform}-${process.arch}`, 'korvan.node'),
];

function load() {
  const failures = [];
  for (const file of candidates) {
    try {
      return require(file);
    } catch (error) {
      failures.push(`${file}: ${error.message.split('\n')[0]}`);
    }
  }
  const error = new Error(`The korvan addon cannot be loaded:\n  ${failures.join('\n  ')}`);
  error.code = 'KORVAN_NO_ADDON';
  throw error;
}

const addon = load();
// A result longer than this V8's longest string is reported as addon.TOO_LONG, not attempted.
addon.setStringLimit(constants.MAX_STRING_LENGTH);
module.exports = addon;
