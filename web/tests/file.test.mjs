// A file of values through the page's worker: 100,000 lines decoded with a progress bar that
// moves, a page that keeps answering meanwhile, and the download compared line by line; then the
// lines a result file must not take as they are.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { serve, launch, open, close, table, pageDir, runFile } from './support.mjs';

let server;
let url;
let browser;
const work = mkdtempSync(path.join(tmpdir(), 'korvan-web-'));

before(async () => {
  ({ server, url } = await serve());
  browser = await launch();
});
after(async () => {
  await close(browser);
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

test('100,000 lines decoded in the worker, the progress bar moving, the download line by line', { timeout: 30000 }, async () => {
  const { page, requests, errors } = await open(browser, url);
  const rows = table('vectors.tsv').filter(([op, cp]) => op === 'detext' && cp === '936');
  const count = 100000;
  const lines = Array.from({ length: count }, (_, i) => rows[i % rows.length]);
  const run = await runFile(page, work, 'values.txt', lines.map((r) => r[2]).join('\n') + '\n', 'detext');
  const result = run.result.split('\n');
  assert.equal(result.length, count + 1);
  assert.equal(result[count], '');
  lines.forEach((r, i) => { if (result[i] !== r[3]) assert.fail(`line ${i + 1}: ${JSON.stringify(r[2])} gave ${JSON.stringify(result[i])}, not ${JSON.stringify(r[3])}`); });
  assert.match(run.status, /^100,000 lines in [0-9.]+ s\.$/);
  // The bar went from 0 to 1 through values between, and the page never stood still for long.
  const between = run.seen.filter((v) => v > 0 && v < 1);
  assert.ok(between.length >= 3, `progress seen: ${run.seen.join(' ')}`);
  assert.equal(run.seen[run.seen.length - 1], 1);
  assert.deepEqual(between, [...between].sort((a, b) => a - b));
  assert.ok(run.longestGap < 250, `the page's thread stalled ${run.longestGap} ms`);
  assert.equal(run.download, 'values.detext.txt');
  for (const r of requests) assert.ok(r.startsWith(url) || r.startsWith('data:') || r.startsWith('blob:'), r);
  assert.deepEqual(errors, []);
});

test('the lines a result cannot take as they are: left empty and named, the others kept in step', { timeout: 30000 }, async () => {
  const { page } = await open(browser, url);
  // GetPass: a line that is not UTF-8 is left out, not altered; CR LF line ends stay CR LF.
  const getpass = Buffer.concat([Buffer.from('abc\r\n'), Buffer.from([0x61, 0xff, 0x62, 0x0a]), Buffer.from('\r\nabc')]);
  const run = await runFile(page, work, 'passwords.txt', getpass, 'getpass');
  const abc = table('vectors.tsv').find(([op, cp, input]) => op === 'getpass' && cp === '936' && input === 'abc')[3];
  const empty = table('vectors.tsv').find(([op, cp, input]) => op === 'getpass' && cp === '936' && input === '')[3];
  assert.equal(run.result, `${abc}\r\n\n${empty}\r\n${abc}`);
  assert.deepEqual(run.leftOut, ['line 2: not UTF-8']);
  // The strict decode: a damaged value left empty with the library's reason, and a sound one whose
  // text holds a line break (YQpi: "a", LF, "b") left empty so that line 3 stays line 3.
  const strict = table('strict.tsv').find(([cp, input, decoded, problem]) => cp === '936' && problem && !input.includes('\\'));
  const sound = table('strict.tsv').find(([cp, input, decoded, problem]) => cp === '936' && input && !problem);
  const again = await runFile(page, work, 'stored.txt', `${strict[1]}\nYQpi\n${sound[1]}\n`, 'strict');
  assert.equal(again.result, `\n\n${sound[2]}\n`);
  assert.deepEqual(again.leftOut, [`line 1: ${strict[3]}`,
    'line 2: its text holds a line break; left empty so that the lines stay in step']);
  assert.match(again.status, /^3 lines in [0-9.]+ s; 2 left empty:$/);
});

test('opened from a file, the worker runs from the page it carries', { timeout: 30000 }, async () => {
  const file = 'file://' + path.join(pageDir, 'index.html');
  const { page, errors } = await open(browser, file);
  const run = await runFile(page, work, 'few.txt', 'sKE=\nYWJj\n', 'detext');
  assert.equal(run.result, '啊\nabc\n');
  assert.deepEqual(errors, []);
});
