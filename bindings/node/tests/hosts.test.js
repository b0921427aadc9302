// The package inside a Node.js process, on each build, each case in a process of its own so that
// a crash shows as one: worker threads ended mid-batch, the environment written during a batch,
// memory given back, results too long for a string.
'use strict';

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');

const fs = require('node:fs');
const os = require('node:os');

const { builds, child } = require('./support.js');

const ABC = '474D81672214616C54497CB60DFF1F76';

// Asserts that the child ended by itself with status 0 and wrote `expected` last.
function succeeded(result, expected) {
  const { status, signal, stdout, stderr, error } = result;
  assert.ifError(error);
  assert.deepEqual({ status, signal }, { status: 0, signal: null }, stderr);
  assert.equal(stdout.trim().split('\n').pop(), expected, stderr);
}

for (const { name, skip } of builds) {
  describe(`${name} build in a host`, { skip }, () => {
    it('ends a batch quietly with its worker thread when the thread is terminated', () => {
      // Each batch form in a worker that runs batches of 100,000 texts, one after another, ended
      // at several points of a batch: while its texts are read, computed and made into results.
      const script = `
        const { Worker } = require('node:worker_threads');
        (async () => {
          for (const op of ['getpassMany', 'entextMany']) {
            for (const delay of [20, 100, 300]) {
              const worker = new Worker(\`
                const { parentPort } = require('node:worker_threads');
                const k = require(\${JSON.stringify(entry)});
                const texts = Array.from({ length: 100000 }, (_, i) => 'text ' + i + ' \\\\u554a'.repeat(i % 20));
                (async () => { for (;;) { parentPort.postMessage('batch'); await k.\${op}(texts); } })();\`,
                { eval: true });
              await new Promise((resolve) => worker.once('message', resolve));
              await new Promise((resolve) => setTimeout(resolve, delay));
              await worker.terminate();
            }
          }
          console.log(k.getpass('abc'), (await k.getpassMany(['abc']))[0]);
        })();`;
      succeeded(child(name, script), `${ABC} ${ABC}`);
    });

    it('computes a batch with the default code page while the main thread writes the environment', () => {
      // For two seconds, batches of 200,000 texts on the default code page while process.env
      // gains and loses variables, which moves the C environment that getenv reads.
      const script = `
        const texts = Array.from({ length: 200000 }, (_, i) => 'text ' + i);
        (async () => {
          const end = Date.now() + 2000;
          let writes = 0;
          let right = true;
          while (Date.now() < end) {
            let settled = false;
            const batch = k.entextMany(texts).finally(() => { settled = true; });
            while (!settled) {
              for (let i = 0; i < 200; ++i, ++writes) {
                process.env['KORVAN_TEST_WRITE_' + writes] = 'x';
                if (writes >= 100) delete process.env['KORVAN_TEST_WRITE_' + (writes - 100)];
              }
              await new Promise(setImmediate);
            }
            right = right && (await batch)[199999] === k.entext('text 199999');
          }
          console.log(right, writes > 1000);
        })();`;
      succeeded(child(name, script), 'true true');
    });
  });
}

const [native, wasm] = builds;
// The process's threads, which Linux lists in /proc/self/task.
const noTasks = fs.existsSync('/proc/self/task') ? false : 'no /proc/self/task to count threads in';
const tasks = "const tasks = () => require('node:fs').readdirSync('/proc/self/task').length;";

it('computes a batch on at most `threads` threads, none of the library\'s for 1, in the addon', { skip: native.skip || noTasks }, () => {
  // The library's threads (named "korvan-pool", and kept from one batch to the next) that computed
  // while each batch form ran: those whose time on a processor grew by a tenth of a millisecond
  // or more (a thread woken that finds nothing to do takes microseconds). A first batch on every
  // processor starts them all, so that each later one shows how many it took.
  const script = `
    const fs = require('node:fs');
    const ran = () => new Map(fs.readdirSync('/proc/self/task').flatMap((t) => {
      try {
        if (fs.readFileSync('/proc/self/task/' + t + '/comm', 'latin1').trim() !== 'korvan-pool') return [];
        return [[t, Number(fs.readFileSync('/proc/self/task/' + t + '/schedstat', 'latin1').split(' ')[0])]];
      } catch { return []; }  // a thread that ended meanwhile
    }));
    const texts = Array.from({ length: 200000 }, (_, i) => 'text ' + i + ' \\u554a'.repeat(i % 100));
    (async () => {
      await k.getpassMany(texts);
      const seen = [];
      for (const threads of [1, 2, 3]) {
        for (const op of ['getpassMany', 'entextMany', 'detextMany']) {
          const before = ran();
          await k[op](texts, 936, { threads });
          seen.push([...ran()].filter(([t, ns]) => ns - (before.get(t) || 0) >= 100000).length);
        }
      }
      console.log(seen.join(' '));
    })();`;
  succeeded(child('native', script), '0 0 0 1 1 1 2 2 2');
});

it('computes a batch in at most `threads` worker threads, in the WebAssembly build',
  { skip: wasm.skip || noTasks || (os.availableParallelism() < 2 && 'a pool of one worker') }, () => {
    // Workers are started as batches need them and kept: one for the first batch, one more for
    // the second.
    const script = `${tasks}
      const texts = Array.from({ length: 20000 }, (_, i) => 'text ' + i);
      (async () => {
        const before = tasks();
        const seen = [];
        for (const threads of [1, 1, 2]) {
          for (const op of ['getpassMany', 'entextMany', 'detextMany']) {
            await k[op](texts, 936, { threads });
            seen.push(tasks() - before);
          }
        }
        console.log(seen.join(' '));
      })();`;
    succeeded(child('wasm', script), '1 1 1 1 1 1 2 2 2');
  });

it('gives back the memory of a long text once the call is done, in the addon', { skip: native.skip }, () => {
  // 50 million code units are 100 MB in the addon: after the call and a collection the
  // process holds less than a third of that more than before.
  const script = `
    const rss = () => process.memoryUsage().rss;
    k.getpass('a'); k.checkPassword('a', '');
    global.gc();
    const before = rss();
    (() => {  // a scope of its own, which no longer holds the text once it returns
      const text = 'a'.repeat(50e6);
      k.getpass(text);
      k.checkPassword(text, '');
    })();
    // V8 gives the text's pages back to the system in the background, after a collection.
    global.gc();
    setTimeout(() => {
      global.gc();
      const kept = (rss() - before) / 2 ** 20;
      console.log(kept < 32 ? 'given back' : 'kept ' + kept.toFixed(0) + ' MiB', k.getpass('abc'));
    }, 200);`;
  succeeded(child('native', script, { args: ['--expose-gc'] }), `given back ${ABC}`);
});

it('throws a RangeError naming the limit for a result longer than a string can be, in the addon', { skip: native.skip }, () => {
  // EnText of a text of two-byte characters just long enough: its Base64 is a few units past
  // V8's longest string. About 3 GB and a few seconds; the WebAssembly build's memory cannot
  // hold such a result and reports that it is out of memory instead.
  const script = `
    const { MAX_STRING_LENGTH } = require('node:buffer').constants;
    const text = '\\u554A'.repeat(Math.floor(MAX_STRING_LENGTH * 3 / 8) + 3);
    const outcome = (e) => [e.constructor.name, e.code, e.message.includes(String(MAX_STRING_LENGTH))].join(' ');
    process.on('uncaughtException', (e) => console.log('uncaught', e.message));
    try {
      k.entext(text);
      console.log('no error');
    } catch (e) {
      console.log(outcome(e));
    }
    k.entextMany([text]).then(() => console.log('resolved'), (e) => console.log(outcome(e)));`;
  const result = child('native', script);
  succeeded(result, 'RangeError KORVAN_TOO_LONG true');
  assert.deepEqual(result.stdout.trim().split('\n'), ['RangeError KORVAN_TOO_LONG true', 'RangeError KORVAN_TOO_LONG true']);
});
