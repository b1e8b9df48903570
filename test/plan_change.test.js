'use strict';
// planRequests limited to a change (paths, changedLines) and definitions(),
// the two pieces of the module that `morvex ... --changed` is built on.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Analyser } = require('..');

let repo;
before(() => {
  repo = fs.mkdtempSync(path.join(os.tmpdir(), 'morvex-plan-change-'));
  fs.writeFileSync(
    path.join(repo, 'a.py'),
    'class A:\n    x = 1\n\n    def f(self):\n        return 1\n\n\ndef g():\n    return 2\n'
  );
  fs.mkdirSync(path.join(repo, 'sub'));
  fs.writeFileSync(path.join(repo, 'sub', 'b.js'), 'function b() {}\n');
  fs.writeFileSync(path.join(repo, 'skip.py'), 'def s(): pass\n');
  fs.writeFileSync(path.join(repo, '.ignore'), 'skip.py\n');
});
after(() => fs.rmSync(repo, { recursive: true, force: true }));

const sent = (set) => set.requests().map((r) => `${r.filePath}:${r.name}`);

test('a plan limited to a change reads its files and plans the chunks holding a changed line', async () => {
  const analyser = new Analyser('{}');
  const change = { paths: ['sub/b.js', 'a.py', 'skip.py'], changedLines: { 'a.py': [[5, 5], [2, 2]] } };
  for (const set of [analyser.planRequests(repo, change), await analyser.planRequestsAsync(repo, change)]) {
    // The class for its own line 2, the method for line 5; b.js is not named, so all of it; skip.py is ignored.
    assert.deepEqual(sent(set), ['a.py:A', 'a.py:f', 'sub/b.js:b']);
    assert.deepEqual(set.files().map((f) => f.path), ['a.py', 'sub/b.js']);
  }
  // A removal between lines 7 and 8 lies in no chunk; one inside g does.
  assert.deepEqual(sent(analyser.planRequests(repo, { paths: ['a.py'], changedLines: { 'a.py': [[8, 7]] } })), []);
  assert.deepEqual(sent(analyser.planRequests(repo, { paths: ['a.py'], changedLines: { 'a.py': [[9, 8]] } })), ['a.py:g']);
  assert.deepEqual(sent(analyser.planRequests(repo, { paths: [] })), []);
});

test('a change that does not read is refused with a message naming the member', async () => {
  const analyser = new Analyser('{}');
  const cases = [
    [{ paths: 'a.py' }, 'ArrayExpected', 'limits.paths must be an array of strings, not String'],
    [{ paths: [5] }, 'StringExpected', 'limits.paths[0] must be a string, not Number 5'],
    [{ changedLines: {} }, 'InvalidArg', 'limits.changedLines needs limits.paths'],
    [{ paths: [], changedLines: [] }, 'ObjectExpected', 'limits.changedLines must be an object of paths'],
    [{ paths: [], changedLines: { 'a.py': [[0, 1]] } }, 'InvalidArg', 'limits.changedLines["a.py"][0] must be'],
    [{ paths: [], changedLines: { 'a.py': [[5, 3]] } }, 'InvalidArg', 'limits.changedLines["a.py"][0] must be'],
    [{ paths: [], changedLines: { 'a.py': [[1.5, 2]] } }, 'InvalidArg', 'limits.changedLines["a.py"][0] must be'],
    [{ paths: [], changedLines: { 'a.py': 3 } }, 'ArrayExpected', 'limits.changedLines["a.py"] must be'],
    [{ paths: ['../a.py'] }, 'GenericFailure', 'Scan failed: not a path relative to the repository: "../a.py"'],
  ];
  for (const [limits, code, message] of cases) {
    assert.throws(() => analyser.planRequests(repo, limits), (err) => err.code === code && err.message.startsWith(message),
      JSON.stringify(limits));
    await assert.rejects(analyser.planRequestsAsync(repo, limits), (err) => err.code === code, JSON.stringify(limits));
  }
});

test('definitions cuts a given text as the scan cuts the file, or is null for a file no walk keeps', () => {
  const analyser = new Analyser('{"exclude":["vendor/**"],"skip_generated":true}');
  assert.deepEqual(analyser.definitions('old/a.py', 'def f():\n    pass\nclass B:\n    pass\n'), [
    { name: 'f', chunkType: 'function', startLine: 1, endLine: 2 },
    { name: 'B', chunkType: 'class', startLine: 3, endLine: 4 },
  ]);
  assert.deepEqual(analyser.definitions('a.py', 'x = 1\n').map((d) => d.chunkType), ['module']);
  for (const name of ['notes.txt', '.hidden/a.py', 'vendor/a.py']) assert.equal(analyser.definitions(name, 'def f(): pass\n'), null);
  assert.deepEqual(analyser.definitions('a.min.js', 'function f() {}\n'), []);
  assert.throws(() => analyser.definitions('a.py'), { code: 'StringExpected' });
});
