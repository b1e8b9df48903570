'use strict';
// The native memory behind RequestSet and ManifestJoin objects is told to the
// engine: objects dropped one after another are collected as it grows, so the
// process's resident size levels off instead of growing by a whole set each
// time; close() gives it back at once. Each case runs in a child process of
// its own (with --expose-gc, to take its measures after a full collection).
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { writeJoinFiles } = require('./fixtures/join_files.js');
const { makeRepo } = require('./fixtures/repo.js');

const MODULE = path.resolve(__dirname, '..');

// About 11 MB of Python, whose planned requests hold a few tens of megabytes.
function largeTree() {
  const files = {};
  for (let i = 0; i < 1000; i++) {
    const body = Array.from({ length: 40 }, (_, k) => `def f${i}_${k}(x):\n    """${'doc '.repeat(60)}"""\n    return x + ${k}\n`);
    files[`d${i % 13}/m${i}.py`] = body.join('\n');
  }
  return files;
}

// Runs `body` in a child with `a` an Analyser, `rss()` the resident size in
// bytes and `report(object)` printing what it found; gives that object.
function child(body) {
  const script = `
    const { Analyser } = require(${JSON.stringify(MODULE)});
    const a = new Analyser('{}');
    const rss = () => process.memoryUsage().rss;
    const turn = () => new Promise((resolve) => setImmediate(resolve));
    const report = (found) => console.log(JSON.stringify(found));
    ${body}
  `;
  const r = spawnSync(process.execPath, ['--expose-gc', '-e', script], { encoding: 'utf8', timeout: 300000 });
  assert.equal(r.signal, null, r.stderr);
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

const MiB = 2 ** 20;

test('RequestSets dropped one after another are collected: resident memory levels off, and close() gives it back', (t) => {
  const repo = makeRepo(largeTree(), t);
  const found = child(`
    (async () => {
      const repo = ${JSON.stringify(repo)};
      // What one set holds, from four kept at once.
      globalThis.gc();
      const base = rss();
      const kept = [0, 1, 2, 3].map(() => a.planRequests(repo));
      const perSet = (rss() - base) / 4;
      const held = rss();
      for (const set of kept) set.close();
      // The free pages go back to the system off the JavaScript thread.
      let closed = rss();
      for (let i = 0; i < 200 && closed > held - 2 * perSet; i++) {
        await new Promise((resolve) => setTimeout(resolve, 10));
        closed = rss();
      }
      // Thirty sets dropped, the event loop turning between them as a server's would.
      const sizes = [];
      for (let i = 0; i < 30; i++) {
        a.planRequests(repo);
        await turn();
        sizes.push(rss());
      }
      report({ perSet, held, closed, sizes });
    })();
  `);
  const { perSet, held, closed, sizes } = found;
  assert.ok(perSet > 10 * MiB, `one set holds ${(perSet / MiB).toFixed(1)} MiB: too little to measure`);
  assert.ok(closed < held - 2 * perSet, `closing four sets gave back ${((held - closed) / MiB).toFixed(0)} MiB of ${((4 * perSet) / MiB).toFixed(0)}`);
  const growth = sizes[29] - sizes[9];
  assert.ok(
    growth < 8 * perSet,
    `twenty dropped sets grew resident memory by ${(growth / MiB).toFixed(0)} MiB, ${(growth / perSet).toFixed(1)} sets' worth`,
  );
});

test('ManifestJoins dropped one after another are collected, and close() frees one at once', (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'morvex-native-memory-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  // 20 MB of results, each join read to its end: it holds their pages, the
  // manifest's index and the joined second half.
  const { manifestPath, resultsPath } = writeJoinFiles(dir, { count: 2000, analysisBytes: 10_000 });
  const found = child(`
    (async () => {
      const buffer = Buffer.alloc(4 << 20);
      const open = () => {
        const join = a.openManifestJoin(${JSON.stringify(manifestPath)}, ${JSON.stringify(resultsPath)});
        while (join.nextPiece() > 0) join.pieceInto(buffer);
        return join;
      };
      globalThis.gc();
      const base = rss();
      const kept = [0, 1, 2, 3].map(open);
      const perJoin = (rss() - base) / 4;
      const held = rss();
      for (const join of kept) join.close();
      let closed = rss();
      for (let i = 0; i < 200 && closed > held - 2 * perJoin; i++) {
        await new Promise((resolve) => setTimeout(resolve, 10));
        closed = rss();
      }
      const sizes = [];
      for (let i = 0; i < 30; i++) {
        open();
        await turn();
        sizes.push(rss());
      }
      report({ perJoin, held, closed, sizes });
    })();
  `);
  const { perJoin, held, closed, sizes } = found;
  assert.ok(perJoin > 10 * MiB, `one join holds ${(perJoin / MiB).toFixed(1)} MiB: too little to measure`);
  assert.ok(closed < held - 2 * perJoin, `closing four joins gave back ${((held - closed) / MiB).toFixed(0)} MiB of ${((4 * perJoin) / MiB).toFixed(0)}`);
  const growth = sizes[29] - sizes[9];
  assert.ok(
    growth < 8 * perJoin,
    `twenty dropped joins grew resident memory by ${(growth / MiB).toFixed(0)} MiB, ${(growth / perJoin).toFixed(1)} joins' worth`,
  );
});
