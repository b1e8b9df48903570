'use strict';
// close() and [Symbol.dispose]() of the objects that hold native memory
// (RequestSet, ManifestJoin): the memory goes at once, every later call throws
// a clear Error, and a call still running on the object, or a getter that
// closes it from inside a method, finds nothing freed under it.
// scripts/test.js --sanitize runs this file against the addon built with
// AddressSanitizer (--addon, see fixtures/addon_under_test.js).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { addonUnderTest } = require('./fixtures/addon_under_test.js');
const { writeJoinFiles } = require('./fixtures/join_files.js');
const { makeRepo } = require('./fixtures/repo.js');

const { Analyser } = require(addonUnderTest());

const FILES = {};
for (let i = 0; i < 40; i++) {
  FILES[`src/m${i}.py`] = Array.from({ length: 5 }, (_, k) => `def f${i}_${k}(x):\n    return x + ${k}\n`).join('\n');
}

function thrown(fn) {
  try {
    fn();
  } catch (err) {
    return err;
  }
  assert.fail('expected a throw');
}

function joinFiles(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'morvex-closing-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return writeJoinFiles(dir, { count: 50, analysisBytes: 60_000 });
}

// Whether this engine's JavaScript has `using` declarations.
function hasUsing() {
  try {
    new Function('value', '{ using held = value; }');
    return true;
  } catch {
    return false;
  }
}

const CLOSED_SET = { code: 'GenericFailure', message: 'The RequestSet is closed' };
const CLOSED_JOIN = { code: 'GenericFailure', message: 'The ManifestJoin is closed' };

test('a closed RequestSet: every method throws, closing again does nothing, the counts stay', async (t) => {
  const a = new Analyser('{}');
  const set = a.planRequests(makeRepo(FILES, t));
  const buffer = Buffer.alloc(1 << 20);
  const calls = {
    batchPiece: () => set.batchPiece(0, 0),
    batchPieceInto: () => set.batchPieceInto(0, 0, buffer),
    batches: () => set.batches(),
    requests: () => set.requests(),
    files: () => set.files(0, 1),
    secretFindings: () => set.secretFindings(),
    summary: () => set.summary(),
    manifestLines: () => set.manifestLines(0, 1, ['requests.json']),
    manifestLinesInto: () => set.manifestLinesInto(0, ['requests.json'], buffer),
  };
  for (const call of Object.values(calls)) call();
  assert.equal(set.close(), undefined);
  for (const [name, call] of Object.entries(calls)) assert.throws(call, CLOSED_SET, name);
  await assert.rejects(set.batchPieceAsync(0, 0), CLOSED_SET);
  set.close();
  assert.equal(set.requestCount, 200);
  assert.equal(set.batchCount, 1);
  // close() of another kind's object, or of no object at all.
  const { manifestPath, resultsPath } = joinFiles(t);
  const join = a.openManifestJoin(manifestPath, resultsPath);
  assert.throws(() => join.close.call(set), { code: 'InvalidArg', message: 'The receiver is not a ManifestJoin' });
  assert.throws(() => set.close.call({}), { code: 'InvalidArg', message: 'The receiver is not a RequestSet' });
  assert.throws(() => set.close.call(undefined), { code: 'InvalidArg' });
  assert.equal(join.counts().results, 0, 'the join is still open');
});

test('a closed ManifestJoin: nextPiece, pieceInto and counts throw; the pieces made before stay whole', (t) => {
  const { manifestPath, resultsPath } = joinFiles(t);
  const a = new Analyser('{}');
  const expected = a.aggregateWithManifest(fs.readFileSync(manifestPath), fs.readFileSync(resultsPath));
  const join = a.openManifestJoin(manifestPath, resultsPath);
  const buffer = Buffer.alloc(4 << 20);
  const length = join.nextPiece();
  const first = Buffer.from(buffer.subarray(0, join.pieceInto(buffer)));
  assert.equal(first.length, length);
  join.close();
  assert.throws(() => join.nextPiece(), CLOSED_JOIN);
  assert.throws(() => join.pieceInto(buffer), CLOSED_JOIN);
  assert.throws(() => join.counts(), CLOSED_JOIN);
  join.close();
  assert.ok(expected.startsWith(first.toString('utf8')));
});

test('[Symbol.dispose] is close(), and a using declaration closes at the end of its block', (t) => {
  if (typeof Symbol.dispose !== 'symbol') return t.skip('this engine has no Symbol.dispose');
  const a = new Analyser('{}');
  const set = a.planRequests(makeRepo(FILES, t));
  const { manifestPath, resultsPath } = joinFiles(t);
  const join = a.openManifestJoin(manifestPath, resultsPath);
  assert.equal(set[Symbol.dispose], set.close);
  set[Symbol.dispose]();
  join[Symbol.dispose]();
  assert.throws(() => set.batches(), CLOSED_SET);
  assert.throws(() => join.counts(), CLOSED_JOIN);
  if (!hasUsing()) return t.diagnostic('no using declarations in this engine: Symbol.dispose called directly');
  const other = a.planRequests(makeRepo(FILES, t));
  new Function('set', '{ using held = set; held.batches(); }')(other);
  assert.throws(() => other.batches(), CLOSED_SET);
});

test('close() while batchPieceAsync makes a piece: the piece still resolves, whole', async (t) => {
  const set = new Analyser('{}').planRequests(makeRepo(FILES, t));
  const expected = set.batchPiece(0, 0);
  const pending = [set.batchPieceAsync(0, 0), set.batchPieceAsync(0, 0)];
  set.close();
  for (const piece of await Promise.all(pending)) assert.deepEqual(piece, expected);
});

test('close() from a getter that a method runs: the method finishes on what it read', (t) => {
  const a = new Analyser('{}');
  const repo = makeRepo(FILES, t);
  const expected = a.planRequests(repo).manifestLines(0, 200, ['requests.json']);
  const set = a.planRequests(repo);
  const names = [];
  Object.defineProperty(names, 0, { enumerable: true, get: () => (set.close(), 'requests.json') });
  assert.equal(set.manifestLines(0, 200, names), expected);
  assert.throws(() => set.summary(), CLOSED_SET);

  // counts() fills a new object: a setter on Object.prototype runs in the middle.
  const { manifestPath, resultsPath } = joinFiles(t);
  const join = a.openManifestJoin(manifestPath, resultsPath);
  assert.ok(join.nextPiece() > 0);
  Object.defineProperty(Object.prototype, 'succeeded', { configurable: true, set: () => join.close() });
  try {
    assert.equal(join.counts().unmatched, 0);
  } finally {
    delete Object.prototype.succeeded;
  }
  assert.throws(() => join.nextPiece(), CLOSED_JOIN);
});
