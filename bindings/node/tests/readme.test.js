// README.md's JavaScript, run as written, each block in a new process: a line whose comment is
// `// → value` must give that value, one whose comment is `// throws Name: message` must throw
// that, and every such line must have run. The size the README gives for the WebAssembly module
// is held to the built one.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { it } = require('node:test');

const { builds } = require('./support.js');

const root = path.join(__dirname, '..');
const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');

// The ```js blocks, each with the README's line number of its first line.
function blocks() {
  const found = [];
  const lines = readme.split('\n');
  for (let i = 0; i < lines.length; ++i) {
    if (lines[i] !== '```js') continue;
    const start = i + 1;
    while (lines[++i] !== '```') if (i >= lines.length) throw new Error(`README.md:${start}: a block without its end`);
    found.push({ line: start + 1, code: lines.slice(start, i) });
  }
  return found;
}

// The block with each checked line made a check; the count of checks it holds.
function instrument({ line, code }) {
  let checks = 0;
  const body = code.map((text, i) => {
    const where = line + i;
    const value = /^(\s*)(.*?);?\s*\/\/ → (.*)$/.exec(text);
    if (value) {
      ++checks;
      return `${value[1]}__check((${value[2]}), (${value[3]}), ${where});`;
    }
    const thrown = /^(\s*)(.*?);?\s*\/\/ throws (.*)$/.exec(text);
    if (thrown) {
      ++checks;
      return `${thrown[1]}__throws(() => { ${thrown[2]}; }, ${JSON.stringify(thrown[3])}, ${where});`;
    }
    return text;
  });
  // No import, so that the same lines serve a CommonJS block and an ES module.
  const prelude = `globalThis.__checked = 0;
globalThis.__check = (actual, expected, line) => {
  if (JSON.stringify(actual) !== JSON.stringify(expected))
    throw new Error(\`README.md:\${line}: \${JSON.stringify(actual)}, not \${JSON.stringify(expected)}\`);
  ++globalThis.__checked;
};
globalThis.__throws = (fn, expected, line) => {
  try { fn(); } catch (error) {
    if (\`\${error.name}: \${error.message}\` !== expected) throw new Error(\`README.md:\${line}: threw \${error}\`);
    ++globalThis.__checked;
    return;
  }
  throw new Error(\`README.md:\${line}: did not throw\`);
};
process.on('exit', () => console.log(\`checked \${globalThis.__checked}\`));`;
  return { source: `${prelude}\n${body.join('\n')}\n`, checks, module: code.some((text) => /^import /.test(text)) };
}

const native = builds[0];

it('runs the README\'s JavaScript as written, with the results it shows', { skip: native.skip }, () => {
  const found = blocks();
  assert.ok(found.length >= 3, `${found.length} blocks`);
  for (const block of found) {
    const { source, checks, module } = instrument(block);
    assert.ok(checks > 0, `README.md:${block.line}: a block with nothing checked`);
    const run = spawnSync(process.execPath, ['--input-type', module ? 'module' : 'commonjs', '-e', source],
      { cwd: root, encoding: 'utf8', timeout: 60000 });
    assert.equal(run.status, 0, `README.md:${block.line}: ${run.stderr}`);
    assert.equal(run.stdout.trim(), `checked ${checks}`, `README.md:${block.line}`);
  }
});

it('gives the WebAssembly module\'s size as it is built, to a tenth of a megabyte', { skip: builds[1].skip }, () => {
  const stated = /`korvan\.wasm` is about ([0-9.]+) MB/.exec(readme);
  assert.ok(stated, 'README.md names no size for korvan.wasm');
  const size = fs.statSync(path.join(root, 'wasm', 'korvan.wasm')).size / 1e6;
  assert.ok(Math.abs(size - Number(stated[1])) < 0.1, `korvan.wasm is ${size} MB, README.md says about ${stated[1]} MB`);
});
