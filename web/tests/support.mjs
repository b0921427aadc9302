// What the page's tests share: the built page served from 127.0.0.1 by a server of the test's
// own, the installed Chromium driven by puppeteer-core (which downloads no browser), every request
// the page makes recorded, and the project's shared tables.
import { createServer } from 'node:http';
import { readFileSync, writeFileSync, mkdtempSync, existsSync, statSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '..', '..');
// The page under test: web/build/page, or KORVAN_WEB_PAGE (the unzipped release, say).
export const pageDir = process.env.KORVAN_WEB_PAGE || path.join(root, 'web', 'build', 'page');

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8' };

export async function serve() {
  const server = createServer((request, response) => {
    const name = path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)).replace(/^\/+/, '') || 'index.html';
    const file = path.join(pageDir, name);
    if (!file.startsWith(pageDir) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

// Chromium from PATH or KORVAN_CHROMIUM; without the background services, which would try to
// reach the network. --no-sandbox only for root, whom Chromium's sandbox refuses.
export function chromiumPath() {
  if (process.env.KORVAN_CHROMIUM) return process.env.KORVAN_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not this one
    }
  }
  throw new Error('no Chromium on PATH: install chromium or set KORVAN_CHROMIUM');
}

export async function launch() {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-default-apps', '--disable-extensions'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: chromiumPath(), headless: true, args, timeout: 30000, protocolTimeout: 60000 });
}

// Closes the browser, and ends its process if it does not close: a test that failed must not
// leave a browser running after the suite.
export async function close(browser) {
  if (!browser) return;
  const closed = browser.close().then(() => true, () => false);
  if (!(await Promise.race([closed, new Promise((r) => setTimeout(() => r(false), 10000))]))) browser.process()?.kill('SIGKILL');
}

// A page of the browser with every request it makes recorded in `requests`, and its console's
// errors and the policy's refusals in `errors`.
export async function open(browser, url, { width = 1100, height = 900 } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  const requests = [];
  const errors = [];
  page.on('request', (r) => requests.push(r.url()));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.ready !== undefined);
  const ready = await page.evaluate(() => document.body.dataset.ready);
  if (ready !== 'true') throw new Error(`the page did not start: ${await page.$eval('#result', (e) => e.textContent)}; ${errors.join('; ')}`);
  return { page, requests, errors };
}

// Runs a file of values through the page opened by open(), in the folder `work`: its progress
// bar's values as they changed, the longest the page's thread went without running a timer and
// the longest task the browser saw on it (a long-task observer: none under 50 ms), the time from
// the click to the download's link, the status line, the lines named as left out, and the
// downloaded result.
export async function runFile(page, work, name, content, op, { codepage = '936', timeout = 60000 } = {}) {
  const input = path.join(work, name);
  writeFileSync(input, content);
  const downloads = mkdtempSync(path.join(work, 'downloads-'));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.select('#file-op', op);
  await page.select('#codepage', codepage);
  const chooser = await page.$('#file');
  await chooser.uploadFile(input);
  await page.evaluate(() => {
    const bar = document.getElementById('progress');
    window.seen = [];
    window.longestGap = 0;
    window.longestTask = 0;
    let last = performance.now();
    window.watch = setInterval(() => {
      const now = performance.now();
      window.longestGap = Math.max(window.longestGap, now - last);
      last = now;
      if (window.seen[window.seen.length - 1] !== bar.value) window.seen.push(bar.value);
    }, 1);
    window.tasks = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.longestTask = Math.max(window.longestTask, e.duration);
    });
    window.tasks.observe({ type: 'longtask' });
  });
  const start = performance.now();
  await page.click('#file-start');
  await page.waitForSelector('#download:not([hidden])', { timeout });
  const wall = performance.now() - start;
  const state = await page.evaluate(() => {
    clearInterval(window.watch);
    window.tasks.takeRecords().forEach((e) => { window.longestTask = Math.max(window.longestTask, e.duration); });
    window.tasks.disconnect();
    return {
      seen: window.seen, longestGap: window.longestGap, longestTask: window.longestTask,
      status: document.getElementById('file-status').textContent,
      leftOut: [...document.querySelectorAll('#left-out li')].map((li) => li.textContent),
      download: document.getElementById('download').download,
    };
  });
  await page.click('#download');
  const file = path.join(downloads, state.download);
  for (let i = 0; i < timeout / 50 && !existsSync(file); ++i) await new Promise((r) => setTimeout(r, 50));
  return { ...state, wall, result: readFileSync(file, 'utf8') };
}

// A shared table: its rows after the header, comments left out.
export function table(name) {
  const lines = readFileSync(path.join(root, 'tests', name), 'utf8').split('\n').filter((l) => l && !l.startsWith('#'));
  return lines.slice(1).map((l) => l.split('\t'));
}

// The strict table's escapes, in its input field only.
export const unescape = (s) => s.replace(/\\([rnt\\])/g, (_, c) => ({ r: '\r', n: '\n', t: '\t', '\\': '\\' })[c]);
