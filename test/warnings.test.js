'use strict';
// onWarning: a Promise form's warning lines go to the caller's function, one
// call's to its own, instead of standard error; without it they go to standard
// error as before.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { makeRepo } = require('./fixtures/repo.js');

const ROOT = path.resolve(__dirname, '..');

function repoWithBadFile(name) {
  const repo = makeRepo({ 'ok.py': 'def f():\n    return 1\n' });
  fs.writeFileSync(path.join(repo, name), Buffer.from([0x64, 0x65, 0x66, 0x20, 0xe9, 0x0a]));
  return repo;
}

// Runs `body` (an async function's text, given `Analyser`, `repos` and `out`) in a
// child process; gives what it wrote to `out` and its standard error.
function run(body, repos) {
  const script = `const { Analyser } = require(${JSON.stringify(ROOT)});
    const repos = ${JSON.stringify(repos)}; const out = [];
    (async () => { ${body} })().then(() => process.stdout.write(JSON.stringify(out)), (e) => { console.error(e); process.exit(1); });`;
  const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return { out: JSON.parse(r.stdout), stderr: r.stderr };
}

test('each call hands its own warnings to its onWarning, before it settles, and none to standard error', () => {
  const repos = [repoWithBadFile('one.py'), repoWithBadFile('two.py')];
  const { out, stderr } = run(`
    const a = new Analyser('{}');
    const lines = [[], []];
    const calls = [
      a.scanAsync(repos[0], { onWarning: (line) => lines[0].push(line) }).then(() => out.push(['scan', lines[0].length])),
      a.buildRequestsAsync(repos[1], { onWarning: (line) => lines[1].push(line) }),
    ];
    await Promise.all(calls);
    out.push(lines);`, repos);
  assert.equal(stderr, '');
  const [settled, lines] = out;
  assert.deepEqual(settled, ['scan', 1]);
  assert.deepEqual(lines, [
    ['Warning: failed to chunk one.py: stream did not contain valid UTF-8'],
    ['Warning: failed to chunk two.py: stream did not contain valid UTF-8'],
  ]);
});

test('without onWarning the lines go to standard error; a throwing onWarning rejects with what it threw', () => {
  const repos = [repoWithBadFile('bad.py')];
  const { out, stderr } = run(`
    const a = new Analyser('{}');
    await a.scanAsync(repos[0]);
    const boom = new Error('boom');
    out.push(await a.scanAsync(repos[0], { onWarning: () => { throw boom; } }).then(() => 'resolved', (e) => e === boom));
    out.push(await a.scanAsync(repos[0], { onWarning: 5 }).then(() => 'resolved', (e) => [e.code, e.message]));`, repos);
  assert.equal(stderr, 'Warning: failed to chunk bad.py: stream did not contain valid UTF-8\n');
  assert.deepEqual(out, [true, ['FunctionExpected', 'options.onWarning must be a function, not `Number 5`']]);
});
