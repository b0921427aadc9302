#!/usr/bin/env node
// Builds the package's two forms of the library: `native` (the Node-API addon, with cmake-js)
// and `wasm` (the WebAssembly module, with Emscripten). With --install, as npm's install step, it
// builds what it can: the addon unless a built or shipped one already loads, and, in the
// repository, the WebAssembly module too when Emscripten is there. It fails only when neither
// form is left to use.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const inRepository = !fs.existsSync(path.join(root, 'core')) && fs.existsSync(path.join(root, '..', '..', 'codepage'));

function run(command, args, options = {}) {
  console.log(`> ${command} ${args.join(' ')}`);
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit', ...options });
  if (result.error) throw result.error;
  if (result.status !== 0) throw new Error(`${path.basename(command)} exited with ${result.status ?? result.signal}`);
}

function output(command, args, env = process.env) {
  const result = spawnSync(command, args, { encoding: 'utf8', env });
  return result.status === 0 ? result.stdout.trim() : null;
}

function jobs() {
  return String(require('node:os').availableParallelism?.() ?? require('node:os').cpus().length);
}

function buildNative() {
  const cmakeJs = require.resolve('cmake-js/bin/cmake-js');
  run(process.execPath, [cmakeJs, 'compile', '--out', path.join('build', 'native'), '--parallel', jobs()]);
}

// Debian's Emscripten runs its tools with the node on PATH and finds their modules (acorn) in
// Debian's own folder, which a node from elsewhere does not search.
function emscriptenEnv() {
  const paths = [process.env.NODE_PATH, '/usr/share/nodejs'].filter(Boolean);
  return { ...process.env, NODE_PATH: paths.join(path.delimiter) };
}

function buildWasm() {
  const env = emscriptenEnv();
  const emroot = output('em-config', ['EMSCRIPTEN_ROOT'], env);
  if (emroot === null) throw new Error('Emscripten (em-config, emcc) is not installed');
  const toolchain = path.join(emroot, 'cmake', 'Modules', 'Platform', 'Emscripten.cmake');
  const dir = path.join('build', 'wasm');
  // The code page generator is built for wasm too and run under node, the toolchain's emulator.
  run('cmake', ['-S', '.', '-B', dir, '-DCMAKE_BUILD_TYPE=Release', `-DCMAKE_TOOLCHAIN_FILE=${toolchain}`, '-Wno-dev'], { env });
  run('cmake', ['--build', dir, '--target', 'korvan-wasm', '--parallel', jobs()], { env });
  const size = fs.statSync(path.join(root, 'wasm', 'korvan.wasm')).size;
  console.log(`korvan.wasm: ${size} bytes`);
}

function loads(what) {
  const probe = spawnSync(process.execPath, ['-e', `require(${JSON.stringify(what)})`], { cwd: root, stdio: 'ignore' });
  return probe.status === 0;
}

function install() {
  let native = loads('./lib/native.js');
  if (!native) {
    try {
      buildNative();
      native = loads('./lib/native.js');
    } catch (error) {
      console.warn(`korvan: the native addon was not built (${error.message}); the WebAssembly build will serve.`);
    }
  }
  if (inRepository && output('em-config', ['EMSCRIPTEN_ROOT']) !== null) {
    try {
      buildWasm();
    } catch (error) {
      console.warn(`korvan: the WebAssembly build failed (${error.message}).`);
    }
  }
  if (!native && !loads('./lib/wasm.js')) {
    throw new Error('neither the native addon nor the WebAssembly build can be used: install cmake and a C++ compiler, ' +
      'or Emscripten for the WebAssembly build');
  }
}

function main(args) {
  if (args.includes('--install')) return install();
  const targets = args.length ? args : ['native', 'wasm'];
  for (const target of targets) {
    if (target === 'native') buildNative();
    else if (target === 'wasm') buildWasm();
    else throw new Error(`unknown target ${target}: native or wasm`);
  }
}

try {
  main(process.argv.slice(2));
} catch (error) {
  console.error(`korvan: ${error.message}`);
  process.exit(1);
}
