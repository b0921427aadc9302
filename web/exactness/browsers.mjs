// The decoders of the browser and of Node.js beside Windows: every byte alone and, on the
// double-byte code pages, every lead and trail pair that the code page maps (those the library's
// strict decode passes), decoded by Chromium's and this Node.js's TextDecoder under the label a
// port would use, and what a lone lead byte gives. Windows's values are the library's, computed
// in the page itself (web/build/page) in headless Chromium. Neither has an encoder for these code
// pages (TextEncoder writes UTF-8 alone), so only decoding is measured.
//
//   node web/exactness/browsers.mjs [CODEPAGE...]    prints JSON, one object per decoder and page
import { serve, launch, open, close } from '../tests/support.mjs';

const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).toUpperCase().padStart(2, '0')).join('');
const points = (s) => Array.from(s, (c) => 'U+' + c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')).join(' ') || 'nothing';

// In the page: each code page's mapped sequences with Windows's text, the browser's text of each,
// and the lone lead byte 0x81 (for a single-byte page, 0x81 too: a byte some tables leave out).
function measureInPage(codepages) {
  /* global korvan, BROWSER_LABELS */
  return codepages.map((cp) => {
    const sequences = [];
    for (let b = 0; b < 256; ++b) sequences.push([b]);
    // A double-byte page reads one of these pairs as one character, a single-byte page as two.
    const probes = korvan.batch('strict', cp, ['gUA=', 'gUE=', 'oUA=']);
    const doubleByte = probes.values.some((t, i) => probes.statuses[i] === korvan.status.OK && t.length === 1);
    if (doubleByte) for (let lead = 0x81; lead <= 0xfe; ++lead) for (let trail = 0x40; trail <= 0xfe; ++trail) sequences.push([lead, trail]);
    const base64 = sequences.map((s) => btoa(String.fromCharCode(...s)));
    const strict = korvan.batch('strict', cp, base64);
    const mapped = [];
    sequences.forEach((s, i) => { if (strict.statuses[i] === korvan.status.OK) mapped.push([s, strict.values[i]]); });
    const label = BROWSER_LABELS[cp];
    const decoder = new TextDecoder(label);
    return {
      codepage: cp, label, doubleByte,
      mapped: mapped.map(([s, text]) => [s, text, decoder.decode(new Uint8Array(s))]),
      lone: { windows: korvan.detext(cp, 'gQ=='), browser: decoder.decode(new Uint8Array([0x81])) },
    };
  });
}

// Differences of one decoder: errors (U+FFFD where Windows has a character) counted apart from
// other characters, with the first three examples of each.
function tally(name, version, page, decode) {
  const errors = [];
  const wrong = [];
  const count = { 1: { decoded: 0, errors: 0, wrong: 0 }, 2: { decoded: 0, errors: 0, wrong: 0 } };
  for (const [bytes, windows, browser] of page.mapped) {
    const got = decode(bytes, browser);
    const c = count[bytes.length];
    ++c.decoded;
    if (got === windows) continue;
    const example = `${hex(bytes)}: Windows ${points(windows)}, ${name} ${points(got)}`;
    const error = got.includes('\uFFFD') && !windows.includes('\uFFFD');
    (error ? errors : wrong).push(example);
    ++c[error ? 'errors' : 'wrong'];
  }
  return {
    peer: name, version, codepage: page.codepage, encoding: `TextDecoder('${page.label}')`,
    singles: count[1], pairs: page.doubleByte ? count[2] : null,
    examples: [...wrong.slice(0, 3), ...errors.slice(0, 3 - Math.min(3, wrong.length))],
    lone: { windows: points(page.lone.windows), peer: points(decode([0x81], page.lone.browser)) },
  };
}

export async function measure(codepages) {
  const { server, url } = await serve();
  const browser = await launch();
  try {
    const { page } = await open(browser, url);
    const chromium = (await browser.version()).replace('/', ' ');
    const list = codepages.length ? codepages : await page.evaluate(() => korvan.codepages);
    const pages = await page.evaluate(measureInPage, list.map(Number));
    const rows = [];
    for (const p of pages) {
      rows.push(tally('Chromium', chromium, p, (bytes, browserText) => browserText));
      let node = null;
      try {
        node = new TextDecoder(p.label);
      } catch {
        // this Node.js has no such decoder (a build without full ICU)
      }
      if (node) rows.push(tally('Node.js', `Node.js ${process.version}`, p, (bytes) => node.decode(new Uint8Array(bytes))));
    }
    return rows;
  } finally {
    await close(browser);
    server.close();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  console.log(JSON.stringify(await measure(process.argv.slice(2)), null, 1));
}
