// The exactness report's own measurement on a small subset (936 and 1252), against the figures
// docs/exactness.md holds: where this Chromium and Node.js are the versions the report was written
// with, web/exactness/run must give its rows again; and on any version, the difference that the
// page itself shows on 936 (A2E3) must be among Chromium's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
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

// glibc's iconv, ICU and Mono on the same subset, by web/exactness/peers: where a peer is the
// version the report was written with, its rows must be the report's; and on any version, glibc
// and Mono must decode every one of 936's mapped pairs, and glibc fail on U+00A2, which Windows
// writes as A1E9.
test('glibc iconv, ICU and Mono beside Windows on 936 and 1252, as docs/exactness.md has it', { timeout: 120000 }, () => {
  const measured = execFileSync(path.join(root, 'web', 'exactness', 'peers'), ['936', '1252'],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] });
  const report = readFileSync(path.join(root, 'docs', 'exactness.md'), 'utf8');
  const sections = (md) => Object.fromEntries(md.split(/^### /m).slice(1).map((s) => [s.split('\n')[0], s]));
  const ours = sections(measured);
  const theirs = sections(report.slice(report.indexOf('## glibc iconv, ICU and Mono')));
  assert.deepEqual(Object.keys(ours), ["glibc iconv", "ICU's converters", "Mono's Encoding.GetEncoding"]);
  const rows = (s) => s.split('\n').filter((l) => /^\| \d+ \|/.test(l));
  const version = (s) => s.split('\n')[2].split(':')[0];
  let compared = 0;
  for (const [title, section] of Object.entries(ours)) {
    const measuredRows = rows(section);
    assert.equal(measuredRows.length, 2, `${title}: ${section}`);
    if (title !== "ICU's converters") assert.match(measuredRows[0], /^\| 936 \| .* errors of 23,940 \|/);
    if (version(section) !== version(theirs[title] ?? '')) continue;  // another version: not comparable
    for (const row of measuredRows) {
      assert.ok(rows(theirs[title]).includes(row), `${title}: measured\n${row}\nnot in docs/exactness.md`);
      ++compared;
    }
  }
  assert.match(rows(ours['glibc iconv'])[0], /U\+00A2: Windows A1E9, glibc an error/);
  console.log(`${compared} rows compared with docs/exactness.md`);
});
