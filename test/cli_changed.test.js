'use strict';
// `morvex requests --changed` and `plan --changed`, run as a user runs them on
// real git repositories built here: commits on two branches, a merge base, a
// rename, deletions, staged, unstaged, untracked and ignored files.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const BIN = path.join(__dirname, '..', 'bin', 'morvex.js');

let tmp;
let env;
before(() => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'morvex-cli-changed-'));
  // Git with a configuration of the test's own, never the user's.
  fs.mkdirSync(path.join(tmp, 'home'));
  env = { ...process.env, HOME: path.join(tmp, 'home'), GIT_CONFIG_NOSYSTEM: '1', XDG_CONFIG_HOME: '' };
  delete env.GIT_DIR;
  delete env.GIT_WORK_TREE;
});
after(() => fs.rmSync(tmp, { recursive: true, force: true }));

function git(repo, ...args) {
  return execFileSync('git', ['-c', 'user.name=t', '-c', 'user.email=t@t', '-C', repo, ...args], {
    env,
    encoding: 'utf8',
  }).trim();
}

// The cases name definitions as the definitions mode cuts them; a run in the
// complete mode is checked on its own below.
function morvex(...args) {
  if ((args[0] === 'requests' || args[0] === 'plan') && !args.includes('--chunking')) args.push('--chunking', 'definitions');
  const r = spawnSync(process.execPath, [BIN, ...args], { cwd: tmp, encoding: 'utf8', env });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

function ok(...args) {
  const r = morvex(...args);
  assert.equal(r.status, 0, `${args.join(' ')}: ${r.stderr}`);
  return r;
}

function write(repo, name, text) {
  const file = path.join(repo, name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

const lines = (...l) => `${l.join('\n')}\n`;

const SHAPES = lines(
  'class Shape:',
  '    sides = 0',
  '',
  '    def area(self):',
  '        return 0',
  '',
  '    def name(self):',
  '        return "shape"',
  '',
  '',
  'def helper():',
  '    return 1'
);
const UTIL = lines('function add(a, b) {', '  return a + b;', '}', '', 'function sub(a, b) {', '  return a - b;', '}');
const MAIN_GO = lines('package main', '', 'func keep() int {', '\treturn 1', '}', '', 'func drop() int {', '\treturn 2', '}');

/**
 * main: shapes.py, util.js, main.go, gone.py, ren.py, moved.rb; a branch
 * `feature` that edits one method, one function, deletes a Go function and
 * gone.py, renames ren.py unchanged and moved.rb with an edit; main moves on
 * after the branch point; then, checked out on feature, a staged edit, an
 * unstaged one, untracked, ignored and hidden files.
 */
function makeRepository(name) {
  const repo = path.join(tmp, name);
  fs.mkdirSync(repo);
  git(repo, 'init', '-q', '-b', 'main');
  write(repo, 'shapes.py', SHAPES);
  write(repo, 'util.js', UTIL);
  write(repo, 'main.go', MAIN_GO);
  write(repo, 'gone.py', lines('def old():', '    return 0'));
  write(repo, 'ren.py', lines('def same():', '    return 5'));
  write(repo, 'lib/moved.rb', lines('def greet', '  "hi"', 'end', '', 'def wave', '  "bye"', 'end'));
  write(repo, '.gitignore', lines('ignored.py', 'build/'));
  git(repo, 'add', '.');
  git(repo, 'commit', '-qm', 'base');

  git(repo, 'checkout', '-qb', 'feature');
  write(repo, 'shapes.py', SHAPES.replace('return 0', 'return self.w * self.h'));
  write(repo, 'main.go', MAIN_GO.replace(lines('', 'func drop() int {', '\treturn 2', '}'), ''));
  git(repo, 'rm', '-q', 'gone.py');
  git(repo, 'mv', 'ren.py', 'renamed.py');
  git(repo, 'mv', 'lib/moved.rb', 'lib/now.rb');
  write(repo, 'lib/now.rb', lines('def greet', '  "hi"', 'end', '', 'def wave', '  "farewell"', 'end'));
  git(repo, 'commit', '-qam', 'feature work');

  // main moves on: its change is no part of the pull request.
  git(repo, 'checkout', '-q', 'main');
  write(repo, 'util.js', UTIL.replace('a - b', 'b - a'));
  git(repo, 'commit', '-qam', 'main moves on');
  git(repo, 'checkout', '-q', 'feature');

  // Work not committed yet: staged, unstaged, untracked, ignored, hidden, another language.
  write(repo, 'util.js', UTIL.replace('a + b', 'b + a'));
  git(repo, 'add', 'util.js');
  write(repo, 'shapes.py', fs.readFileSync(path.join(repo, 'shapes.py'), 'utf8').replace('return 1', 'return 2'));
  write(repo, 'fresh.py', lines('def brand_new():', '    return 9'));
  write(repo, 'ignored.py', lines('def ignored():', '    return 0'));
  write(repo, 'build/out.js', 'function built() {}\n');
  write(repo, '.hidden/h.py', 'def hidden(): pass\n');
  write(repo, 'notes.txt', 'not code\n');
  return repo;
}

const read = (file) => fs.readFileSync(path.join(tmp, file), 'utf8');
const manifestOf = (file) => read(file).trim().split('\n').map((l) => JSON.parse(l));
// "<file>:<name>" of every request sent, sorted.
const sentOf = (manifest) =>
  manifest
    .slice(1)
    .filter((e) => e.batch !== null)
    .map((e) => `${e.file_path}:${e.name}`)
    .sort();

test('requests --changed sends the changed definitions of a pull request and names what it deleted', () => {
  const repo = makeRepository('pr');
  fs.mkdirSync(path.join(tmp, 'pr-out'));
  const run = ok('requests', repo, '--changed', 'main...HEAD', '-o', 'pr-out/requests.json');
  const manifest = manifestOf('pr-out/requests.manifest.jsonl');
  // The method edited (not its class), the function edited in the index and
  // in the work tree, the renamed file's edited function, the untracked file;
  // nothing of main's own change, the unchanged rename, ignored or hidden files.
  assert.deepEqual(sentOf(manifest), [
    'fresh.py:brand_new',
    'lib/now.rb:wave',
    'shapes.py:area',
    'shapes.py:helper',
    'util.js:add',
  ]);
  const requests = JSON.parse(read('pr-out/requests.json'));
  assert.equal(requests.length, 5);
  const area = requests.find((r) => r.params.messages[0].content.includes('def area'));
  assert.ok(area.params.messages[0].content.includes('return self.w * self.h'), 'the chunk goes with its text');
  assert.ok(area.params.messages[0].content.includes('shapes.py'), 'and its file');

  const header = manifest[0];
  assert.deepEqual(header.changed, {
    range: 'main...HEAD',
    base: git(repo, 'merge-base', 'main', 'feature'),
    head: git(repo, 'rev-parse', 'HEAD'),
    deleted_files: ['gone.py'],
    deleted_functions: [{ file_path: 'main.go', name: 'drop', chunk_type: 'function', start_line: 7, end_line: 9 }],
  });
  assert.match(run.stderr, /Wrote 5 requests/);
  assert.match(run.stderr, /Deleted: 1 file and 1 definition, not sent: gone\.py \(file\), main\.go: drop\./);

  // Against main's tip rather than the merge base, main's own change shows as a difference.
  const plan = JSON.parse(ok('plan', repo, '--changed', 'main', '--json').stdout);
  assert.equal(plan.requests, 6);
  assert.equal(plan.changed.range, 'main');
  assert.equal(plan.changed.base, git(repo, 'rev-parse', 'main'));
  // A plan of HEAD sees only the work not committed: the staged and unstaged edits and the new file.
  const local = JSON.parse(ok('plan', repo, '--changed', 'HEAD', '--json').stdout);
  assert.deepEqual(
    local.largest_requests.map((r) => `${r.file_path}:${r.start_line}`).sort(),
    ['fresh.py:1', 'shapes.py:11', 'util.js:1']
  );
  assert.deepEqual(local.changed.deleted_files, []);
  assert.equal(local.files.walked, 3);

  // The configuration's globs apply to the changed files as to a walk.
  const excluded = JSON.parse(
    ok('plan', repo, '--changed', 'main...HEAD', '--json', '--config', '{"exclude":["lib/**","util.js"]}').stdout
  );
  assert.deepEqual(excluded.largest_requests.map((r) => r.file_path).sort(), ['fresh.py', 'shapes.py', 'shapes.py']);
});

test('results of a change aggregate as a whole run does, each region holding a changed line', () => {
  const repo = makeRepository('agg');
  fs.mkdirSync(path.join(tmp, 'agg-out'));
  ok('requests', repo, '--changed', 'main...HEAD', '-o', 'agg-out/requests.json');
  const entries = manifestOf('agg-out/requests.manifest.jsonl').slice(1);
  const results = entries.map((e) =>
    JSON.stringify({
      custom_id: e.custom_id,
      result: { type: 'succeeded', message: { content: [{ type: 'text', text: `Severity: warning\nabout ${e.name}` }] } },
    })
  );
  fs.writeFileSync(path.join(tmp, 'agg-out/results.jsonl'), results.join('\n'));
  ok('aggregate', 'agg-out/results.jsonl', '--manifest', 'agg-out/requests.manifest.jsonl', '-o', 'agg-out/results.json');
  ok('render', 'agg-out/results.json', '--format', 'sarif', '-o', 'agg-out/report.sarif');
  const sarif = JSON.parse(read('agg-out/report.sarif'));
  const regions = sarif.runs[0].results.map((r) => {
    const { uri } = r.locations[0].physicalLocation.artifactLocation;
    const { startLine, endLine } = r.locations[0].physicalLocation.region;
    return { uri, startLine, endLine };
  });
  assert.equal(regions.length, 5);
  // Lines that changed between the merge base and the work tree, by file.
  const changed = new Map();
  const diff = git(repo, 'diff', '-U0', git(repo, 'merge-base', 'main', 'feature'));
  let file = null;
  for (const line of diff.split('\n')) {
    const header = /^\+\+\+ b\/(.*)$/.exec(line);
    if (header) file = header[1];
    const hunk = /^@@ -\S+ \+(\d+)(?:,(\d+))? @@/.exec(line);
    if (hunk && file) {
      const start = Number(hunk[1]);
      const count = hunk[2] === undefined ? 1 : Number(hunk[2]);
      for (let l = start; l < start + count; l++) changed.set(`${file}:${l}`, true);
    }
  }
  for (let l = 1; l <= 2; l++) changed.set(`fresh.py:${l}`, true); // untracked: every line is new
  for (const { uri, startLine, endLine } of regions) {
    let holds = false;
    for (let l = startLine; l <= endLine; l++) holds ||= changed.has(`${decodeURIComponent(uri)}:${l}`);
    assert.ok(holds, `${uri} lines ${startLine}-${endLine} hold no changed line`);
  }
});

test('a renamed file with no other change, a binary file and a submodule send nothing', () => {
  const repo = path.join(tmp, 'quiet');
  fs.mkdirSync(repo);
  git(repo, 'init', '-q', '-b', 'main');
  write(repo, 'a.py', lines('def a():', '    return 1'));
  fs.writeFileSync(path.join(repo, 'blob.py'), Buffer.from([0, 1, 2, 255, 10]));
  const library = path.join(tmp, 'library');
  fs.mkdirSync(library);
  git(library, 'init', '-q', '-b', 'main');
  write(library, 'lib.py', lines('def lib():', '    return 1'));
  git(library, 'add', '.');
  git(library, 'commit', '-qm', 'library');
  git(repo, '-c', 'protocol.file.allow=always', 'submodule', '--quiet', 'add', library, 'vendored');
  git(repo, 'add', '.');
  git(repo, 'commit', '-qm', 'one');

  git(repo, 'mv', 'a.py', 'b.py');
  fs.writeFileSync(path.join(repo, 'blob.py'), Buffer.from([0, 1, 3, 255, 10]));
  const inside = path.join(repo, 'vendored');
  write(inside, 'lib.py', lines('def lib():', '    return 2'));
  git(inside, 'commit', '-qam', 'library moves');
  const plan = JSON.parse(ok('plan', repo, '--changed', 'HEAD', '--json').stdout);
  assert.equal(plan.requests, 0);
  assert.equal(plan.files.walked, 0);
  assert.deepEqual(plan.changed.deleted_files, []);
  assert.deepEqual(plan.changed.deleted_functions, []);
  assert.equal(plan.changed.files_changed, 3);
});

test('a repository below the top of its work tree sees only its own changes, by its own paths', () => {
  const repo = makeRepository('top');
  const plan = JSON.parse(ok('plan', path.join(repo, 'lib'), '--changed', 'main...HEAD', '--json').stdout);
  assert.deepEqual(plan.largest_requests.map((r) => `${r.file_path}:${r.start_line}`), ['now.rb:5']);
  assert.deepEqual(plan.changed.deleted_files, []);
});

test('--changed refuses with one line what it cannot compare', () => {
  const repo = makeRepository('bad');
  const plain = path.join(tmp, 'plain');
  fs.mkdirSync(plain);
  const cases = [
    [[plain, '--changed', 'HEAD'], /needs a git work tree: ".*plain" is not inside one/],
    [[repo, '--changed', 'no-such-branch'], /unknown revision "no-such-branch"/],
    [[repo, '--changed=--output=x'], /"--output=x" is not a revision/],
    [[repo, '--changed', 'feature...main'], /"main" must be the checked-out HEAD/],
    [[repo, '--changed', 'main...nope'], /unknown revision "nope"/],
  ];
  for (const command of ['plan', 'requests']) {
    for (const [args, message] of cases) {
      const r = morvex(command, ...args);
      assert.equal(r.status, 2, `${args.join(' ')}: ${r.stderr}`);
      assert.match(r.stderr, message);
      assert.equal(r.stderr.trim().split('\n').length, 1, r.stderr);
      assert.equal(r.stdout, '');
    }
  }
  assert.equal(fs.existsSync(path.join(tmp, 'x')), false);
});

test('in the complete mode a change sends the chunks that hold its changed lines, and no other', () => {
  const repo = makeRepository('complete');
  fs.mkdirSync(path.join(tmp, 'complete-out'));
  ok('requests', repo, '--changed', 'main...HEAD', '--chunking', 'complete', '-o', 'complete-out/requests.json');
  const manifest = manifestOf('complete-out/requests.manifest.jsonl');
  const sent = manifest.slice(1).filter((e) => e.batch !== null);
  // Every line changed on the branch or in the work tree, by file, from git itself.
  const changed = new Map();
  const diff = execFileSync('git', ['-C', repo, 'diff', '-U0', '--no-color', execFileSync('git', ['-C', repo, 'merge-base', 'main', 'HEAD'], { encoding: 'utf8' }).trim()], { encoding: 'utf8' });
  let file = null;
  for (const line of diff.split('\n')) {
    const to = /^\+\+\+ b\/(.*)$/.exec(line);
    if (to) file = to[1];
    const hunk = /^@@ -\d+(?:,\d+)? \+(\d+)(?:,(\d+))? @@/.exec(line);
    if (hunk && file) {
      const start = Number(hunk[1]);
      const count = hunk[2] === undefined ? 1 : Number(hunk[2]);
      for (let n = start; n < start + Math.max(count, 1); n++) changed.set(`${file}:${n}`, true);
    }
  }
  assert.ok(sent.length > 0);
  for (const e of sent) {
    if (e.file_path === 'fresh.py') continue; // untracked: every line is new
    let holds = false;
    for (let n = e.start_line; n <= e.end_line && !holds; n++) holds = changed.has(`${e.file_path}:${n}`);
    assert.ok(holds, `${e.file_path} lines ${e.start_line}-${e.end_line} hold no changed line`);
  }
  assert.ok(sent.some((e) => e.file_path === 'fresh.py'));
  assert.ok(!sent.some((e) => e.file_path === 'renamed.py'), 'a rename without an edit sends nothing');
});
