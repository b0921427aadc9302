// The exactness report's own measurement on a small subset (936 and 1252), against the figures
// docs/exactness.md holds: where this Chromium and Node.js are the versions the report was written
// with, web/exactness/run must give its rows again; and on any version, the difference that the
// page itself shows on 936 (A2E3) must be among Chromium's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { measure } from '../exactness/browsers.mjs';
import { root } from './support.mjs';

test('TextDecoder beside Windows on 936 and 1252, as docs/exactness.md has it', { timeout: 30000 }, async () => {
  const rows = await measure([936, 1252]);
  const chromium = rows.find((r) => r.peer === 'Chromium' && r.codepage === 936);
  assert.equal(chromium.pairs.decoded, 23940);
  assert.ok(chromium.examples.includes('A2E3: Windows U+E76C, Chromium U+20AC'), chromium.examples.join('; '));
  const report = readFileSync(path.join(root, 'docs', 'exactness.md'), 'utf8');
  for (const r of rows) {
    if (!report.includes(`- ${r.version}`) && !report.includes(`, ${r.version}`)) continue;  // another version: not comparable
    const section = report.slice(report.indexOf(`### ${r.codepage}\n`));
    const own = section.split('\n').find((l) => l.startsWith(`| ${r.peer} \`${r.encoding}\``));
    assert.ok(own, `docs/exactness.md has no row for ${r.peer} on ${r.codepage}`);
    for (const [kind, c] of [['singles', r.singles], ['pairs', r.pairs]]) {
      if (c) assert.ok(own.includes(`${c.wrong.toLocaleString('en')} wrong, ${c.errors.toLocaleString('en')} errors of ${c.decoded.toLocaleString('en')}`),
        `${r.peer} ${r.codepage} ${kind}: measured ${JSON.stringify(c)}, the report says: ${own}`);
    }
  }
});
