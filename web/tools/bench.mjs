// The page's figures, measured: node tools/bench.mjs [--tiny]; web/bench builds the page first.
// Serves the page from 127.0.0.1 as its tests do, in the installed Chromium, and measures what
// it loads (every request, and gzipped), the release zip's size (release.sh), and a file of
// values through the page's worker (the time to the download and how long the page's thread was
// held up), with the download checked line by line against the shared table; then writes the
// Figures section of docs/web.md between its markers with the date, the processor as the system
// reports it, Chromium's version and the load average while it ran.
// --tiny: 10,000 lines, no tests timed, and the section written into a copy of docs/web.md in a
// temporary folder; web/test runs it so that the script keeps working. It compares no timing.
import { readFileSync, writeFileSync, mkdtempSync, statSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { gzipSync } from 'node:zlib';
import { tmpdir, cpus, loadavg } from 'node:os';
import path from 'node:path';
import { serve, launch, open, close, table, pageDir, root, runFile } from '../tests/support.mjs';

const tiny = process.argv.includes('--tiny');
const count = tiny ? 10000 : 1000000;
const doc = path.join(root, 'docs', 'web.md');
const BEGIN = '<!-- figures: web/bench -->';
const END = '<!-- end of figures -->';
const n = (v) => v.toLocaleString('en');
const seconds = (ms) => (ms / 1000).toFixed(2);

// The load average, every few seconds while the script runs: the machine may be shared, and the
// figures mean less the busier it was.
const loads = [loadavg()[0]];
const sampler = setInterval(() => loads.push(loadavg()[0]), 5000);

const work = mkdtempSync(path.join(tmpdir(), 'korvan-bench-'));
let server;
let browser;
try {
  let url;
  ({ server, url } = await serve());
  browser = await launch();
  // Chromium's own name for itself, "HeadlessChrome/156.0..." or "Chrome/156.0...".
  const chromium = (await browser.version()).replace(/^(Headless)?Chrome\//, 'Chromium ');

  // What the page loads: each request to our server is a file of the page as it is served.
  const { page, requests } = await open(browser, url);
  const served = requests.filter((r) => r.startsWith(url));
  const others = requests.filter((r) => !r.startsWith(url));
  for (const r of others) if (!r.startsWith('data:') && !r.startsWith('blob:')) throw new Error(`the page asked for ${r}`);
  const files = served.map((r) => readFileSync(path.join(pageDir, new URL(r).pathname.replace(/^\/+/, '') || 'index.html')));
  const loaded = files.reduce((a, f) => a + f.length, 0);
  const gzipped = files.reduce((a, f) => a + gzipSync(f).length, 0);
  const largest = files.reduce((a, f, i) => (f.length > files[a].length ? i : a), 0);
  const largestName = path.basename(new URL(served[largest]).pathname) || 'index.html';

  const zip = execFileSync(path.join(root, 'web', 'release.sh'), [work, pageDir], { encoding: 'utf8' }).trim();
  const zipBytes = statSync(zip).size;

  // A file of `count` values, the table's rows of the operation in turn; the download must be
  // their results, line for line.
  const runs = {};
  for (const op of ['getpass', 'detext']) {
    const rows = table('vectors.tsv').filter(([o, cp, input]) => o === op && cp === '936' && !/[\r\n]/.test(input));
    const lines = Array.from({ length: count }, (_, i) => rows[i % rows.length]);
    const run = await runFile(page, work, `${op}.txt`, lines.map((r) => r[2]).join('\n') + '\n', op, { timeout: 600000 });
    const result = run.result.split('\n');
    if (result.length !== count + 1) throw new Error(`${op}: ${result.length - 1} lines back for ${count}`);
    lines.forEach((r, i) => {
      if (result[i] !== r[3]) throw new Error(`${op}, line ${i + 1}: ${JSON.stringify(r[2])} gave ${JSON.stringify(result[i])}, not ${JSON.stringify(r[3])}`);
    });
    if (run.leftOut.length) throw new Error(`${op}: lines left out: ${run.leftOut.join('; ')}`);
    runs[op] = run;
    console.log(`${op}: ${n(count)} lines in ${seconds(run.wall)} s; longest timer gap ${run.longestGap.toFixed(0)} ms, longest task ${run.longestTask.toFixed(0)} ms`);
  }
  await close(browser);
  browser = null;

  // The page's tests, timed as `npm test` runs them (not in the tiny run, which web/test makes
  // after them).
  let testsTime = null;
  if (!tiny) {
    const start = performance.now();
    execFileSync('node', ['--test', '--test-concurrency=1', 'tests/'], { cwd: path.join(root, 'web'), stdio: ['ignore', 'ignore', 'inherit'] });
    testsTime = performance.now() - start;
  }
  loads.push(loadavg()[0]);

  const processors = cpus();
  const held = (r) => `the page's thread: at most ${r.longestGap.toFixed(0)} ms between timer ticks, ` +
    (r.longestTask ? `its longest task ${r.longestTask.toFixed(0)} ms` : 'no task of 50 ms or more');
  const rowsOut = [
    ['what the page loads', `${n(loaded)} bytes in ${served.length} requests (${largestName} ${n(files[largest].length)} of them); ${n(gzipped)} bytes gzipped`],
    ['the release zip', `${n(zipBytes)} bytes (\`web/release.sh\`)`],
    [`${n(count)} lines, GetPass`, `${seconds(runs.getpass.wall)} s to the download; ${held(runs.getpass)}`],
    [`${n(count)} lines, DeText`, `${seconds(runs.detext.wall)} s; ${held(runs.detext)}`],
  ];
  if (testsTime !== null) rowsOut.push(['the tests (`npm test` in web/)', `${seconds(testsTime)} s (web/test runs them twice: on the build, then on the unzipped release)`]);
  const section = [
    BEGIN,
    `Written by \`web/bench\` on ${new Date().toISOString().slice(0, 10)}: ${processors.length} × ${processors[0].model.trim()} ` +
      `(as Node.js's \`os.cpus()\` reads them), ${chromium} headless; the one-minute load average ` +
      `${Math.min(...loads).toFixed(1)} to ${Math.max(...loads).toFixed(1)} while it ran. The files of values ` +
      `cycle through the rows of \`tests/vectors.tsv\` for code page 936, and each download is checked line by line.`,
    '',
    '| | |',
    '|---|---|',
    ...rowsOut.map(([a, b]) => `| ${a} | ${b} |`),
    END,
  ].join('\n');

  // The section between its markers; a tiny run writes into a copy, leaving docs/web.md alone.
  const text = readFileSync(doc, 'utf8');
  const from = text.indexOf(BEGIN);
  const to = text.indexOf(END);
  if (from < 0 || to < from) throw new Error(`docs/web.md has no ${BEGIN} ... ${END}`);
  const target = tiny ? path.join(work, 'web.md') : doc;
  writeFileSync(target, text.slice(0, from) + section + text.slice(to + END.length));
  const written = readFileSync(target, 'utf8');
  if (!written.includes(section) || written.indexOf(BEGIN) !== from) throw new Error(`${target} does not hold the section written`);
  console.log(tiny ? `${section}\n(tiny: written into a copy of docs/web.md, which is unchanged)` : `docs/web.md: ${section.split('\n').length} lines of figures written`);
} finally {
  clearInterval(sampler);
  await close(browser);
  server?.close();
  rmSync(work, { recursive: true, force: true });
}
