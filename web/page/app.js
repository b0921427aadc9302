// The page: the library's values (src/core.js over the WebAssembly build) for one text typed or
// pasted, a password check, and a file of values in a worker. The state that a colleague may see
// (operation, code page, the text) is kept in the address's fragment; the password never is.
'use strict';

// What a person knows the code pages by; the list itself is the library's.
const SCRIPTS = {
  874: 'Thai', 932: 'Japanese', 936: 'Chinese, Simplified', 949: 'Korean', 950: 'Chinese, Traditional',
  1250: 'Central European', 1251: 'Cyrillic', 1252: 'Western', 1253: 'Greek', 1254: 'Turkish',
  1255: 'Hebrew', 1256: 'Arabic', 1257: 'Baltic', 1258: 'Vietnamese',
};
// The browser's decoder a port would reach for on each code page (the Encoding Standard's labels).
const BROWSER_LABELS = {
  874: 'windows-874', 932: 'shift_jis', 936: 'gbk', 949: 'euc-kr', 950: 'big5',
  1250: 'windows-1250', 1251: 'windows-1251', 1252: 'windows-1252', 1253: 'windows-1253',
  1254: 'windows-1254', 1255: 'windows-1255', 1256: 'windows-1256', 1257: 'windows-1257',
  1258: 'windows-1258',
};
const DEFAULT_CODEPAGE = 936;
// A text longer than this is computed whole, but only its first characters are shown one by one.
const SHOWN = 2000;

const $ = (id) => document.getElementById(id);
const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');
const codePoint = (c) => 'U+' + c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0');

function base64Bytes(base64) {
  const raw = atob(base64);
  return Uint8Array.from(raw, (c) => c.charCodeAt(0));
}

let korvan;
let compiled;

async function start() {
  compiled = await korvanCompile(KORVAN_WASM);
  korvan = await korvanLoad(compiled);
  $('version').textContent = `korvan ${korvan.libraryVersion}.`;
  const select = $('codepage');
  for (const cp of korvan.codepages) {
    const option = document.createElement('option');
    option.value = String(cp);
    option.textContent = `${cp} (${SCRIPTS[cp] || 'Windows'})`;
    select.append(option);
  }
  readFragment();
  for (const id of ['op', 'codepage']) $(id).addEventListener('change', () => { writeFragment(); show(); });
  $('input').addEventListener('input', () => { writeFragment(); show(); });
  window.addEventListener('hashchange', () => { readFragment(); show(); });
  $('check-form').addEventListener('submit', (e) => { e.preventDefault(); checkPassword(); });
  $('file-form').addEventListener('submit', (e) => { e.preventDefault(); processFile(); });
  show();
  document.body.dataset.ready = 'true';
}

// ---- the fragment: #op=detext&cp=936&text=... ----

function readFragment() {
  const params = new URLSearchParams(location.hash.slice(1));
  const op = params.get('op');
  if (op && [...$('op').options].some((o) => o.value === op)) $('op').value = op;
  const cp = Number(params.get('cp'));
  $('codepage').value = String(korvan.codepages.includes(cp) ? cp : DEFAULT_CODEPAGE);
  if (params.has('text')) $('input').value = params.get('text');
}

function writeFragment() {
  // The operation, the code page and the text: never the password or the stored value.
  const params = new URLSearchParams({ op: $('op').value, cp: $('codepage').value, text: $('input').value });
  history.replaceState(null, '', '#' + params.toString());
}

// ---- one value ----

function characterSpan(c, title, marked) {
  const span = document.createElement('span');
  span.className = 'char' + (marked ? ' ' + marked : '');
  span.textContent = c === ' ' ? '\u2423' : /[\u0000-\u001f\u007f]/.test(c) ? '\u2426' : c;
  span.title = title;
  span.tabIndex = 0;
  span.setAttribute('aria-label', title);
  return span;
}

function show() {
  const op = $('op').value;
  const cp = Number($('codepage').value);
  const input = $('input').value;
  $('input-label').textContent = op === 'detext' ? 'Base64 value' : 'Text';
  $('strict-line').hidden = op !== 'detext';
  $('browser-block').hidden = op !== 'detext';
  try {
    if (op === 'detext') showDetext(cp, input);
    else showEncode(op, cp, input);
  } catch (error) {
    $('result').textContent = error.message;
  }
}

// EnText and GetPass: the text's ANSI bytes, each character's bytes on hover, and the characters
// the code page cannot hold marked: those whose bytes the code page reads back as another text
// (the default "?" or a best-fit character), as the library's own DeText of their EnText tells.
function showEncode(op, cp, text) {
  const base64 = korvan.entext(cp, text);
  $('result').textContent = op === 'entext' ? base64 : korvan.getpass(cp, text);
  $('bytes-name').textContent = 'Bytes';
  $('bytes').textContent = hex(base64Bytes(base64));
  const chars = Array.from(text).slice(0, SHOWN);
  const encoded = korvan.batch('entext', cp, chars).values;
  const back = korvan.batch('detext', cp, encoded).values;
  const view = $('chars');
  view.replaceChildren();
  let lost = 0;
  chars.forEach((c, i) => {
    const bytes = hex(base64Bytes(encoded[i]));
    const held = back[i] === c;
    if (!held) ++lost;
    const title = held ? `${codePoint(c)}: ${bytes}`
      : `${codePoint(c)}: not in code page ${cp}, written ${bytes}, read back as ${Array.from(back[i]).map(codePoint).join(' ')}`;
    view.append(characterSpan(c, title, held ? '' : 'lost'));
  });
  $('chars-name').textContent = 'Characters';
  $('chars-note').textContent = (lost ? `${lost} character${lost === 1 ? '' : 's'} marked: code page ${cp} cannot hold ${lost === 1 ? 'it' : 'them'}; ` +
    'the bytes written read back as another character. ' : '') +
    (text.length && Array.from(text).length > SHOWN ? `The first ${SHOWN} characters are shown. ` : '') +
    'Hover or focus a character for its code point and bytes.';
}

// DeText: the text, the strict check's verdict, and the browser's decoder of the same bytes beside.
function showDetext(cp, base64) {
  const text = korvan.detext(cp, base64);
  $('result').textContent = text;
  const strict = korvan.detextStrict(cp, base64);
  $('strict').textContent = strict.problem ? `damaged: ${strict.problem.message}` : 'sound: EnText writes exactly this value';
  $('strict').className = strict.problem ? 'bad' : 'good';
  let bytes = null;
  try {
    bytes = base64Bytes(base64);
  } catch {
    // not Base64 by the browser's reading either
  }
  $('bytes-name').textContent = strict.problem ? 'Bytes, as the browser reads the Base64' : 'Bytes';
  $('bytes').textContent = bytes ? hex(bytes) : 'none: not Base64';
  const chars = Array.from(text).slice(0, SHOWN);
  const view = $('chars');
  view.replaceChildren(...chars.map((c) => characterSpan(c, codePoint(c), '')));
  $('chars-name').textContent = 'Characters';
  $('chars-note').textContent = 'Hover or focus a character for its code point.';
  compareWithBrowser(cp, text, bytes);
}

function compareWithBrowser(cp, ours, bytes) {
  const label = BROWSER_LABELS[cp];
  $('theirs-name').textContent = `TextDecoder('${label}')`;
  const theirs = bytes ? new TextDecoder(label).decode(bytes) : '';
  const a = Array.from(ours).slice(0, SHOWN);
  const b = Array.from(theirs).slice(0, SHOWN);
  const [markA, markB] = difference(a, b);
  const differ = markA.filter(Boolean).length + markB.filter(Boolean).length;
  $('ours').replaceChildren(...a.map((c, i) => characterSpan(c, codePoint(c) + (markA[i] ? ', not what the browser gives' : ''), markA[i] ? 'differ' : '')));
  $('theirs').replaceChildren(...b.map((c, i) => characterSpan(c, codePoint(c) + (markB[i] ? ', not what Windows gives' : ''), markB[i] ? 'differ' : '')));
  $('browser-note').textContent = differ === 0
    ? `The browser's decoder gives the same text.`
    : `The browser's decoder gives another text: the characters that differ are marked. Windows: ${listed(a, markA)}; ` +
      `the browser: ${listed(b, markB)}.`;
  $('browser-block').dataset.differ = String(differ);
}

// The code points of the marked characters, the first few of them.
function listed(chars, marks) {
  const marked = chars.filter((_, i) => marks[i]).map(codePoint);
  return marked.length === 0 ? 'nothing more' : marked.slice(0, 8).join(' ') + (marked.length > 8 ? ` and ${marked.length - 8} more` : '');
}

// The characters of each side that the other lacks, by their longest common subsequence.
function difference(a, b) {
  const n = a.length;
  const m = b.length;
  const table = Array.from({ length: n + 1 }, () => new Uint16Array(m + 1));
  for (let i = n - 1; i >= 0; --i)
    for (let j = m - 1; j >= 0; --j)
      table[i][j] = a[i] === b[j] ? table[i + 1][j + 1] + 1 : Math.max(table[i + 1][j], table[i][j + 1]);
  const markA = new Array(n).fill(true);
  const markB = new Array(m).fill(true);
  for (let i = 0, j = 0; i < n && j < m;) {
    if (a[i] === b[j]) {
      markA[i++] = false;
      markB[j++] = false;
    } else if (table[i + 1][j] >= table[i][j + 1]) ++i;
    else ++j;
  }
  return [markA, markB];
}

// ---- the password check ----

function checkPassword() {
  const cp = Number($('codepage').value);
  const matches = korvan.checkPassword(cp, $('password').value, $('stored').value.trim());
  const result = $('check-result');
  result.textContent = matches ? 'Match: this password gives the stored value.' : 'No match.';
  result.className = matches ? 'good' : 'bad';
}

// ---- a file of values, in a worker ----

let worker = null;
let download = null;

function processFile() {
  const file = $('file').files[0];
  const status = $('file-status');
  if (!file) {
    status.textContent = 'Choose a file first.';
    return;
  }
  if (worker) worker.terminate();
  if (download) URL.revokeObjectURL(download);
  $('download').hidden = true;
  $('left-out').replaceChildren();
  const progress = $('progress');
  progress.value = 0;
  status.textContent = `Processing ${file.name}…`;
  const source = URL.createObjectURL(new Blob([KORVAN_WORKER_SOURCE], { type: 'text/javascript' }));
  worker = new Worker(source);
  URL.revokeObjectURL(source);
  const op = $('file-op').value;
  const cp = Number($('codepage').value);
  worker.onmessage = ({ data }) => {
    if (data.progress) {
      progress.value = data.progress.total ? data.progress.done / data.progress.total : 1;
      return;
    }
    worker.terminate();
    worker = null;
    if (data.failed) {
      status.textContent = `Failed: ${data.failed}`;
      return;
    }
    const r = data.done;
    status.textContent = `${r.lines.toLocaleString('en')} lines in ${(r.milliseconds / 1000).toFixed(1)} s` +
      (r.leftOutCount ? `; ${r.leftOutCount.toLocaleString('en')} left empty${r.leftOutCount > r.leftOut.length ? ', the first of them:' : ':'}` : '.');
    $('left-out').replaceChildren(...r.leftOut.map(({ line, reason }) => {
      const item = document.createElement('li');
      item.textContent = `line ${line}: ${reason}`;
      return item;
    }));
    download = URL.createObjectURL(r.blob);
    const link = $('download');
    link.href = download;
    link.download = `${file.name.replace(/\.[^.]*$/, '')}.${op}.txt`;
    link.hidden = false;
    link.focus();
  };
  worker.onerror = (e) => { status.textContent = `Failed: ${e.message}`; };
  worker.postMessage({ compiled, op, codepage: cp, file });
}

start().catch((error) => {
  document.body.dataset.ready = 'failed';
  $('result').textContent = `The page could not start: ${error.message}`;
});
