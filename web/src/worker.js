// The page's worker: a file of values, one a line, through one operation of the library, off the
// page's thread so that a file of a million lines leaves the page responsive. The page sends
// { compiled, op, codepage, file }; the worker answers { progress } as it goes, then { done } with
// the result as a Blob and what it left out, or { failed } with the reason.
'use strict';

// Lines per batch: a call of the library's batch and one progress message each.
const BATCH = 4096;
// How many lines left out the summary names one by one; the rest are counted.
const NAMED = 20;

self.onmessage = async (event) => {
  const { compiled, op, codepage, file } = event.data;
  try {
    const korvan = await korvanLoad(compiled);
    self.postMessage({ done: await run(korvan, op, codepage, file) });
  } catch (error) {
    self.postMessage({ failed: String(error && error.message || error) });
  }
};

async function run(korvan, op, codepage, file) {
  const started = performance.now();
  // A line that is not UTF-8 is left out, not decoded into replacement characters: GetPass of
  // an altered password would be a value of another password.
  const utf8 = new TextDecoder('utf-8', { fatal: true });
  const parts = [];
  const leftOut = [];
  let leftOutCount = 0;
  let lineNumber = 0;
  let done = 0;  // bytes of the lines whose results are in
  let pending = [];  // [bytes of the line, line end] of the batch being gathered
  let carry = new Uint8Array(0);

  function leave(number, reason) {
    ++leftOutCount;
    if (leftOut.length < NAMED) leftOut.push({ line: number, reason });
  }

  function flush() {
    const texts = [];
    const numbers = [];
    const ends = [];
    const bad = new Map();
    for (const [bytes, end] of pending) {
      ++lineNumber;
      done += bytes.length + end.length;
      let text = '';
      try {
        text = utf8.decode(bytes);
      } catch {
        bad.set(texts.length, 'not UTF-8');
      }
      texts.push(text);
      numbers.push(lineNumber);
      ends.push(end);
    }
    pending = [];
    const { values, statuses } = korvan.batch(op, codepage, texts);
    let out = '';
    for (let i = 0; i < texts.length; ++i) {
      let value = values[i];
      if (bad.has(i)) {
        leave(numbers[i], bad.get(i));
        value = '';
      } else if (statuses[i] !== korvan.status.OK) {
        leave(numbers[i], statuses[i] === korvan.status.DAMAGED
          ? korvan.detextStrict(codepage, texts[i]).problem.message
          : korvan.statusText(statuses[i]));
      } else if (/[\r\n]/.test(value)) {
        // Written as it is, it would shift every later result onto the wrong line.
        leave(numbers[i], 'its text holds a line break; left empty so that the lines stay in step');
        value = '';
      }
      out += value + ends[i];
    }
    parts.push(out);
    self.postMessage({ progress: { done, total: file.size } });
  }

  const reader = file.stream().getReader();
  for (;;) {
    const { value, done: end } = await reader.read();
    let bytes = value || new Uint8Array(0);
    if (carry.length) {
      const joined = new Uint8Array(carry.length + bytes.length);
      joined.set(carry);
      joined.set(bytes, carry.length);
      bytes = joined;
    }
    let start = 0;
    for (let nl; (nl = bytes.indexOf(0x0a, start)) !== -1; start = nl + 1) {
      // A Windows file's CR LF: the CR belongs to the line end, and the result keeps it.
      const crlf = nl > start && bytes[nl - 1] === 0x0d;
      pending.push([bytes.subarray(start, crlf ? nl - 1 : nl), crlf ? '\r\n' : '\n']);
      if (pending.length === BATCH) flush();
    }
    carry = bytes.slice(start);
    if (end) break;
  }
  // The last line, when the file does not end with a line break.
  if (carry.length) pending.push([carry, '']);
  if (pending.length) flush();
  return {
    blob: new Blob(parts, { type: 'text/plain;charset=utf-8' }),
    lines: lineNumber,
    leftOut,
    leftOutCount,
    milliseconds: Math.round(performance.now() - started),
  };
}
