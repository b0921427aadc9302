// The page in the installed Chromium, served from 127.0.0.1: each operation through the page's
// own controls against the shared tables, the password check, the fragment, the browser's decoder
// beside korvan's, keyboard and screen-reader use, a phone's width, and no connection anywhere.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { serve, launch, open, close, table, unescape, root, pageDir } from './support.mjs';

let server;
let url;
let browser;
const served = [];

before(async () => {
  ({ server, url } = await serve());
  server.on('request', (r) => served.push(r.url));
  browser = await launch();
});
after(async () => {
  await close(browser);
  server?.close();
});

// Sets the controls as a person would leave them and gives what the page shows.
async function shown(page, rows) {
  return page.evaluate((rows) => rows.map(([op, cp, input]) => {
    const $ = (id) => document.getElementById(id);
    $('op').value = op;
    $('codepage').value = cp;
    $('input').value = input;
    $('input').dispatchEvent(new Event('input'));
    return { result: $('result').textContent, strict: $('strict').textContent };
  }), rows);
}

// Only the page's own files from the test's server, and nothing at all beyond it.
function assertOwnRequests(requests) {
  for (const r of requests) assert.ok(r.startsWith(url) || r.startsWith('data:'), `a request left the page: ${r}`);
}

test('EnText, DeText and GetPass of every row of tests/vectors.tsv', { timeout: 30000 }, async () => {
  const { page, requests, errors } = await open(browser, url);
  const rows = table('vectors.tsv');
  const got = await shown(page, rows.map(([op, cp, input]) => [op, cp, input]));
  rows.forEach(([op, cp, input, output], i) => assert.equal(got[i].result, output, `${op} ${cp} ${JSON.stringify(input)}`));
  assert.ok(rows.length > 90);
  assert.deepEqual(errors, []);
  assertOwnRequests(requests);
});

test('the strict check of every row of tests/strict.tsv, with the library\'s message', { timeout: 30000 }, async () => {
  const { page } = await open(browser, url);
  const rows = table('strict.tsv');
  const got = await shown(page, rows.map(([cp, input]) => ['detext', cp, unescape(input)]));
  rows.forEach(([cp, input, decoded, problem], i) => {
    if (problem) assert.equal(got[i].strict, `damaged: ${problem}`, `${cp} ${input}`);
    else {
      assert.equal(got[i].strict, 'sound: EnText writes exactly this value', `${cp} ${input}`);
      assert.equal(got[i].result, decoded);
    }
  });
});

test('the password check, typed, in either case, and never in the address', { timeout: 30000 }, async () => {
  const { page } = await open(browser, url);
  const cases = table('vectors.tsv').filter(([op, cp, input]) => op === 'getpass' && cp === '936' && input);
  assert.ok(cases.length >= 3);
  // A text typed first, so that the address is being kept as the password is typed after it.
  await page.type('#input', 'x');
  for (const [, , password, stored] of cases) {
    const other = stored.slice(0, 31) + (stored[31] === '0' ? '1' : '0');
    for (const [value, expect] of [[stored, /^Match/], [stored.toLowerCase(), /^Match/], [other, /^No match/], [stored.slice(1), /^No match/]]) {
      await page.$eval('#password', (e) => { e.value = ''; });
      await page.$eval('#stored', (e) => { e.value = ''; });
      await page.type('#password', password);
      await page.type('#stored', value);
      await page.keyboard.press('Enter');
      assert.match(await page.$eval('#check-result', (e) => e.textContent), expect, `${password} against ${value}`);
      const address = decodeURIComponent(await page.evaluate(() => location.href));
      assert.ok(!address.includes(password) && !address.includes(value.slice(0, 8)), `the address holds a secret: ${address}`);
    }
  }
});

test('the fragment carries the operation, code page and text to a colleague\'s page', { timeout: 30000 }, async () => {
  const { page } = await open(browser, url);
  const text = 'a & b = #啊? 100%';
  await page.select('#op', 'entext');
  await page.select('#codepage', '950');
  await page.type('#input', text);
  await page.type('#password', 'secret-password');
  const link = await page.evaluate(() => location.href);
  const expected = await page.$eval('#result', (e) => e.textContent);
  assert.ok(!link.includes('secret'), link);
  const other = await open(browser, link);
  assert.deepEqual(await other.page.evaluate(() => [
    document.getElementById('op').value, document.getElementById('codepage').value,
    document.getElementById('input').value, document.getElementById('result').textContent,
    document.getElementById('password').value]), ['entext', '950', text, expected, '']);
  // A link changed in place (a second paste into the address bar) is shown too.
  await other.page.evaluate(() => { location.hash = 'op=detext&cp=936&text=sKE%3D'; });
  await other.page.waitForFunction(() => document.getElementById('result').textContent === '啊');
});

test('characters the code page cannot hold are marked, with code points and bytes on hover', { timeout: 30000 }, async () => {
  const { page } = await open(browser, url + '#op=entext&cp=936&text=' + encodeURIComponent('a€²😀'));
  const chars = await page.$$eval('#chars .char', (spans) => spans.map((s) => [s.textContent, s.classList.contains('lost'), s.title]));
  assert.deepEqual(chars.map(([c, lost]) => [c, lost]), [['a', false], ['€', false], ['²', true], ['😀', true]]);
  assert.equal(chars[0][2], 'U+0061: 61');
  assert.equal(chars[1][2], 'U+20AC: 80');
  // Best fit: the superscript two is written as the digit 2, which reads back as the digit.
  assert.equal(chars[2][2], 'U+00B2: not in code page 936, written 32, read back as U+0032');
  // A character beyond the BMP is two UTF-16 code units, each the default "?".
  assert.equal(chars[3][2], 'U+1F600: not in code page 936, written 3F 3F, read back as U+003F U+003F');
  assert.equal(await page.$eval('#bytes', (e) => e.textContent), '61 80 32 3F 3F');
});

test("the browser's TextDecoder beside korvan's DeText, the differences marked", { timeout: 30000 }, async () => {
  const { page } = await open(browser, url);
  const cases = [
    // A2E3: U+E76C on Windows, the euro sign in Chromium's gbk.
    ['936', 'ouM=', ['U+E76C'], ['U+20AC']],
    ['936', 'YbCh', [], []],
    // 0x80 alone: the euro sign on Windows and in the Encoding Standard alike.
    ['936', 'gA==', [], []],
  ];
  for (const [cp, base64, ours, theirs] of cases) {
    await shown(page, [['detext', cp, base64]]);
    const marked = await page.evaluate(() => ['ours', 'theirs'].map((id) =>
      [...document.querySelectorAll(`#${id} .char.differ`)].map((s) => s.title.split(',')[0])));
    assert.deepEqual(marked, [ours, theirs], `${cp} ${base64}`);
    const differ = Number(await page.$eval('#browser-block', (e) => e.dataset.differ));
    assert.equal(differ, ours.length + theirs.length);
  }
});

test('keyboard and screen readers: every control labelled and reached by Tab in order', { timeout: 30000 }, async () => {
  const { page } = await open(browser, url);
  const unlabelled = await page.$$eval('input, select, textarea, progress', (els) => els.filter((e) => e.labels.length === 0).map((e) => e.id));
  assert.deepEqual(unlabelled, []);
  const order = [];
  for (let i = 0; i < 6; ++i) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.id));
  }
  assert.deepEqual(order.slice(0, 3), ['op', 'codepage', 'input']);
  // The operation chosen and the text typed by keyboard alone.
  await page.focus('#op');
  await page.keyboard.press('ArrowDown');
  await page.focus('#input');
  await page.keyboard.type('sKE=');
  assert.equal(await page.$eval('#result', (e) => e.textContent), '啊');
  assert.equal(await page.$eval('#results', (e) => e.getAttribute('aria-live')), 'polite');
});

test('fits a 360 px phone; the screenshots of docs/web.md', { timeout: 30000 }, async () => {
  const shots = path.join(root, 'web', 'build', 'screenshots');
  mkdirSync(shots, { recursive: true });
  const link = url + '#op=detext&cp=936&text=' + encodeURIComponent('ouM=');
  for (const [name, width] of [['phone', 360], ['desktop', 1100]]) {
    const { page } = await open(browser, link, { width, height: 800 });
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= width, `wider than ${width} px`);
    await page.screenshot({ path: path.join(shots, `${name}.png`), fullPage: true });
  }
});

test('the policy forbids connections: a fetch from the page is refused and never reaches the server', { timeout: 30000 }, async () => {
  const { page, requests } = await open(browser, url);
  const before = served.length;
  const outcome = await page.evaluate((target) => fetch(target).then(() => 'fetched', (e) => e.name), url + 'probe');
  assert.equal(outcome, 'TypeError');
  assert.equal(served.slice(before).filter((u) => u.includes('probe')).length, 0);
  assertOwnRequests(requests);
});

test('opened from a file, with no server, it computes', { timeout: 30000 }, async () => {
  const file = 'file://' + path.join(pageDir, 'index.html');
  const { page, requests, errors } = await open(browser, file + '#op=getpass&cp=936&text=abc');
  assert.equal(await page.$eval('#result', (e) => e.textContent), '474D81672214616C54497CB60DFF1F76');
  for (const r of requests) assert.ok(r.startsWith('file://') || r.startsWith('data:'), r);
  assert.deepEqual(errors, []);
});
