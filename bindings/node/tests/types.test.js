// index.d.ts against a TypeScript user's code, through the package's exports.
'use strict';

const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { it } = require('node:test');

it('declares types that TypeScript accepts, and rejects misuse with', () => {
  const tsc = require.resolve('typescript/bin/tsc');
  execFileSync(process.execPath, [tsc, '-p', path.join(__dirname, 'types')], { stdio: 'inherit' });
});
