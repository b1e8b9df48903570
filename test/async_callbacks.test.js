'use strict';
// The functions the Promise methods hand to JavaScript, whatever JavaScript
// does with them: the callbacks of scanAsync's slices given to setImmediate,
// and the listener added to the AbortSignal, kept and called again after the
// call settled, called twice, called at once from inside setImmediate or
// addEventListener, or never. Each call settles once with its right value or
// error, and the process never crashes. Every case runs in a child process, so
// that a crash fails its test instead of the runner; scripts/test.js
// --sanitize runs this file against the addon built with AddressSanitizer
// (--addon, see fixtures/addon_under_test.js).
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');

const { addonUnderTest } = require('./fixtures/addon_under_test.js');
const { makeRepo } = require('./fixtures/repo.js');

// Enough chunks that scanAsync makes its objects in several slices of the
// JavaScript thread (a few milliseconds each).
function manyFiles(count) {
  const files = {};
  for (let i = 0; i < count; i++) {
    const body = Array.from({ length: 8 }, (_, k) => `def f${i}_${k}(x):\n    return x + ${k}\n`).join('\n');
    files[`d${i % 17}/m${i}.py`] = body;
  }
  return files;
}

const REPO = makeRepo(manyFiles(4000));

// Runs `body` in a child process with the module loaded, `a` an Analyser,
// `expected` the chunk count of scan(), `realImmediate` the real setImmediate
// and `slices` counting the slices asked for; `report(object)` prints what the
// case found. Gives that object with `expected` and `slices` added. A case
// about slices says how many it needs to test all it means to (`slices`).
function runCase(t, body, { slices = 0 } = {}) {
  const script = `
    const { Analyser } = require(${JSON.stringify(addonUnderTest())});
    const repo = ${JSON.stringify(REPO)};
    const a = new Analyser('{}');
    const expected = a.scan(repo).length;
    const realImmediate = setImmediate;
    let slices = 0;
    const report = (found) => console.log(JSON.stringify({ expected, slices, ...found }));
    ${body}
  `;
  const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 60000 });
  assert.equal(r.signal, null, `the child was killed by ${r.signal}: ${r.stderr}`);
  assert.equal(r.status, 0, r.stderr);
  const found = JSON.parse(r.stdout.trim().split('\n').pop());
  if (found.slices < slices) t.diagnostic(`only ${found.slices} slice(s) after the first: the case tested less`);
  return found;
}

test('a setImmediate that runs each slice at once: every call resolves with all its objects', (t) => {
  const found = runCase(
    t,
    `
    globalThis.setImmediate = (fn, ...args) => { slices++; fn(...args); };
    (async () => {
      const one = (await a.scanAsync(repo)).length;
      const two = (await Promise.all([a.scanAsync(repo), a.scanAsync(repo)])).map((c) => c.length);
      report({ lengths: [one, ...two] });
    })();
    `,
    { slices: 2 },
  );
  assert.deepEqual(found.lengths, Array(3).fill(found.expected));
});

test('slice callbacks kept and called again, after their call settled and during another call, do nothing', (t) => {
  const found = runCase(
    t,
    `
    const kept = [];
    globalThis.setImmediate = (fn, ...args) => { slices++; kept.push(fn); return realImmediate(fn, ...args); };
    (async () => {
      const first = (await a.scanAsync(repo)).length;
      const returned = [];
      for (const fn of kept) returned.push(fn(), fn());
      // Each slice of a second call runs every callback of the first.
      const old = kept.splice(0);
      globalThis.setImmediate = (fn, ...args) => {
        for (const k of old) k();
        return realImmediate(fn, ...args);
      };
      const second = (await a.scanAsync(repo)).length;
      for (const fn of old) fn();
      report({ lengths: [first, second], returned: returned.filter((v) => v !== undefined).length });
    })();
    `,
    { slices: 2 },
  );
  assert.deepEqual(found.lengths, [found.expected, found.expected]);
  assert.equal(found.returned, 0);
});

test('a setImmediate that runs each slice twice: the call resolves once, with all its objects', (t) => {
  const found = runCase(
    t,
    `
    const variants = [
      (fn) => { slices++; fn(); realImmediate(fn); },
      (fn) => { slices++; realImmediate(fn); realImmediate(fn); },
      (fn) => { slices++; fn(); fn(); },
    ];
    (async () => {
      const lengths = [];
      let settled = 0;
      for (const variant of variants) {
        globalThis.setImmediate = variant;
        lengths.push(await a.scanAsync(repo).then((c) => { settled++; return c.length; }));
      }
      globalThis.setImmediate = realImmediate;
      await new Promise((resolve) => setTimeout(resolve, 10));
      report({ lengths, settled });
    })();
    `,
    { slices: 2 },
  );
  assert.deepEqual(found.lengths, Array(3).fill(found.expected));
  assert.equal(found.settled, 3);
});

test('a setImmediate that fails: the rest is made at once, and a slice it still runs later does nothing', (t) => {
  const found = runCase(
    t,
    `
    const variants = [
      () => { slices++; throw new Error('no immediates'); },
      (fn) => { slices++; fn(); throw new Error('ran it, then failed'); },
      (fn) => { slices++; realImmediate(fn); throw new Error('queued it, then failed'); },
    ];
    (async () => {
      const lengths = [];
      for (const variant of variants) {
        globalThis.setImmediate = variant;
        lengths.push((await a.scanAsync(repo)).length);
      }
      globalThis.setImmediate = realImmediate;
      await new Promise((resolve) => setTimeout(resolve, 10));
      report({ lengths });
    })();
    `,
    { slices: 2 },
  );
  assert.deepEqual(found.lengths, Array(3).fill(found.expected));
});

test('a setImmediate that never runs the slice: the call stays unsettled, abort() is harmless, the process exits cleanly', (t) => {
  const found = runCase(
    t,
    `
    globalThis.setImmediate = () => { slices++; };
    const controller = new AbortController();
    let state = 'pending';
    // The last progress report comes just before the first slice.
    const onProgress = (p) => {
      if (p.phase !== 'chunk' || p.filesDone !== p.filesTotal) return;
      setTimeout(() => {
        controller.abort();
        setTimeout(() => report({ state }), 10);
      }, 0);
    };
    a.scanAsync(repo, { signal: controller.signal, onProgress }).then(() => { state = 'resolved'; }, () => { state = 'rejected'; });
    `,
    { slices: 1 },
  );
  assert.notEqual(found.state, 'resolved');
});

test('a worker thread whose slice never runs is terminated: what the call built is freed', (t) => {
  const found = runCase(
    t,
    `
    const { Worker } = require('node:worker_threads');
    const source = \`
      const { parentPort } = require('node:worker_threads');
      const { Analyser } = require(\${JSON.stringify(${JSON.stringify(addonUnderTest())})});
      globalThis.setImmediate = () => parentPort.postMessage('slice');
      new Analyser('{}').scanAsync(\${JSON.stringify(repo)}).then(() => parentPort.postMessage('resolved'));
    \`;
    const worker = new Worker(source, { eval: true });
    worker.once('message', async (message) => {
      if (message === 'slice') slices = 2;
      await worker.terminate();
      report({ message });
    });
    `,
    { slices: 1 },
  );
  assert.ok(['slice', 'resolved'].includes(found.message), found.message);
});

test('the abort listener kept and called after its call settled does nothing', (t) => {
  const found = runCase(
    t,
    `
    const controller = new AbortController();
    const { signal } = controller;
    const listeners = [];
    const add = signal.addEventListener;
    signal.addEventListener = function (type, fn, ...rest) { listeners.push(fn); return add.call(this, type, fn, ...rest); };
    // The listeners stay on the signal after their calls settle.
    signal.removeEventListener = () => {};
    (async () => {
      const chunks = (await a.scanAsync(repo, { signal })).length;
      const planned = (await a.planRequestsAsync(repo, undefined, { signal })).requestCount;
      const rendered = (await a.renderOutputAsync('[]', 'json', { signal })) === a.renderOutput('[]', 'json');
      for (const fn of listeners) { fn(); fn(new Event('abort')); }
      controller.abort();
      const after = await a.scanAsync(repo, { signal }).then(() => 'resolved', (e) => e.name);
      report({ chunks, planned, rendered, listeners: listeners.length, after });
    })();
    `,
  );
  assert.equal(found.chunks, found.expected);
  assert.equal(found.planned, found.expected);
  assert.equal(found.rendered, true);
  assert.equal(found.listeners, 3);
  assert.equal(found.after, 'AbortError');
});

test("a signal's own addEventListener and removeEventListener: called at once, throwing", (t) => {
  const found = runCase(
    t,
    `
    const signal = () => new AbortController().signal;
    (async () => {
      const outcome = (promise) => promise.then((c) => c.length, (e) => e.name + ': ' + e.message);
      const atOnce = signal();
      atOnce.addEventListener = (type, fn) => { fn(); fn(); };
      const refusing = signal();
      refusing.addEventListener = () => { throw new Error('refused'); };
      const throwing = signal();
      throwing.removeEventListener = () => { throw new Error('cannot remove'); };
      const notFunction = signal();
      notFunction.addEventListener = 5;
      report({
        atOnce: await outcome(a.scanAsync(repo, { signal: atOnce })),
        refusing: await outcome(a.scanAsync(repo, { signal: refusing })),
        throwing: await outcome(a.scanAsync(repo, { signal: throwing })),
        notFunction: await outcome(a.scanAsync(repo, { signal: notFunction })),
      });
    })();
    `,
  );
  assert.equal(found.atOnce, 'AbortError: This operation was aborted');
  assert.equal(found.refusing, 'Error: refused');
  assert.equal(found.throwing, found.expected);
  assert.match(found.notFunction, /^Error: /);
});

test('callbacks called again from inside the settling of their own call do nothing', (t) => {
  // removeEventListener runs while the call lets go of what it held, and a
  // `then` getter of the resolved array while the Promise resolves.
  const found = runCase(
    t,
    `
    const kept = [];
    globalThis.setImmediate = (fn, ...args) => { slices++; kept.push(fn); return realImmediate(fn, ...args); };
    const controller = new AbortController();
    const { signal } = controller;
    let listener = () => {};
    const add = signal.addEventListener;
    signal.addEventListener = function (type, fn, ...rest) { listener = fn; return add.call(this, type, fn, ...rest); };
    const remove = signal.removeEventListener;
    const callAll = () => { for (const fn of kept) fn(); listener(); listener(); };
    signal.removeEventListener = function (...args) { callAll(); return remove.apply(this, args); };
    let thens = 0;
    Object.defineProperty(Array.prototype, 'then', {
      configurable: true,
      get() { thens++; callAll(); return undefined; },
    });
    a.scanAsync(repo, { signal }).then((chunks) => {
      delete Array.prototype.then;
      callAll();
      report({ chunks: chunks.length, thens });
    });
    `,
    { slices: 1 },
  );
  assert.equal(found.chunks, found.expected);
  assert.ok(found.thens >= 1);
});
