#!/usr/bin/env node
// npm pack's steps. Before packing: both builds, the addon placed as this platform's prebuilt
// one, a copy of the library's committed sources in core/, from which an installation on
// another platform builds its addon, and the project's LICENSE, which npm packs from the
// package's own folder. With --clean, after packing: the copies and prebuilds go.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const repository = path.resolve(root, '..', '..');
const core = path.join(root, 'core');
const prebuilds = path.join(root, 'prebuilds');
const license = path.join(root, 'LICENSE');
// What the library's build reads; the tests stay behind.
const sources = ['CMakeLists.txt', 'cmake', 'include', 'codepage', 'simd', 'codec', 'digest', 'facade', 'component', 'bindings/c'];

function clean() {
  fs.rmSync(core, { recursive: true, force: true });
  fs.rmSync(prebuilds, { recursive: true, force: true });
  fs.rmSync(license, { force: true });
}

function copySources() {
  const listed = execFileSync('git', ['ls-files', '-z', '--', ...sources], { cwd: repository, encoding: 'utf8' });
  const files = listed.split('\0').filter((file) => file && !file.startsWith('bindings/c/tests/'));
  if (!files.includes('codepage/data/bestfit936.txt')) throw new Error('the library\'s sources are not in git here');
  for (const file of files) {
    fs.mkdirSync(path.dirname(path.join(core, file)), { recursive: true });
    fs.copyFileSync(path.join(repository, file), path.join(core, file));
  }
}

function pack() {
  clean();
  execFileSync(process.execPath, [path.join(__dirname, 'build.js'), 'native', 'wasm'], { cwd: root, stdio: 'inherit' });
  const target = path.join(prebuilds, `${process.platform}-${process.arch}`);
  fs.mkdirSync(target, { recursive: true });
  fs.copyFileSync(path.join(root, 'build', 'native', 'Release', 'korvan.node'), path.join(target, 'korvan.node'));
  copySources();
  fs.copyFileSync(path.join(repository, 'LICENSE'), license);
}

try {
  if (process.argv.includes('--clean')) clean();
  else pack();
} catch (error) {
  clean();
  console.error(`korvan: ${error.message}`);
  process.exit(1);
}
