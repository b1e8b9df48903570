'use strict';
// Hostile repositories: link loops, dangling links, links that leave the
// repository, locked directories, a FIFO named like a source file, bytes and
// names that are not UTF-8, huge files, memory limits, and nesting 100,000
// levels deep, in the directory tree and in the syntax. Each scan runs in a
// child process so that a hang or a crash fails the test instead of stalling
// or ending the run, and so that its warnings can be read.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const MODULE = path.resolve(__dirname, '..');
const isRoot = typeof process.getuid === 'function' && process.getuid() === 0;

// Scans `repo` in a child process; gives its exit status, its chunks as
// [filePath, chunkType, name, startLine, endLine, content length] rows, and its
// warning lines.
function scanInChild(repo, { config = {}, timeoutMs = 180000, uid, memoryKiB } = {}) {
  const script = `
    const { Analyser } = require(${JSON.stringify(MODULE)});
    const analyser = new Analyser(${JSON.stringify(JSON.stringify(config))});
    try {
      const rows = analyser.scan(process.argv[1]).map((c) =>
        [c.filePath, c.chunkType, c.name, c.startLine, c.endLine, c.content.length]);
      process.stdout.write(JSON.stringify(rows));
    } catch (err) {
      process.stdout.write(JSON.stringify({ error: err.message }));
    }`;
  // A memory limit is set by the shell for the child alone (`ulimit -v`, in KiB of address space).
  const [command, args] = memoryKiB === undefined
    ? [process.execPath, ['-e', script, repo]]
    : ['/bin/sh', ['-c', `ulimit -v ${memoryKiB} && exec "$0" -e "$1" "$2"`, process.execPath, script, repo]];
  const r = spawnSync(command, args, {
    encoding: 'utf8',
    timeout: timeoutMs,
    maxBuffer: 64 << 20,
    // The user's global git excludes file is read by every walk; keep the user's own out of it.
    env: { ...process.env, HOME: os.tmpdir(), XDG_CONFIG_HOME: '' },
    ...(uid === undefined ? {} : { uid, gid: uid }),
  });
  assert.equal(r.error, undefined, `the scan did not finish: ${r.error && r.error.message}`);
  assert.equal(r.status, 0, `the scan process died (signal ${r.signal}):\n${r.stderr.slice(-4000)}`);
  const warnings = r.stderr.split('\n').filter((l) => l !== '');
  return { result: JSON.parse(r.stdout), warnings };
}

// A temporary folder removed after the test; `unmake` runs first, for what
// a plain recursive removal cannot undo.
function tempDir(t, prefix, unmake = () => {}, base = os.tmpdir()) {
  const dir = fs.mkdtempSync(path.join(base, prefix));
  t.after(() => {
    unmake(dir);
    fs.rmSync(dir, { recursive: true, force: true });
  });
  return dir;
}

function write(root, name, text) {
  fs.mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
  fs.writeFileSync(path.join(root, name), text);
}

test('a hostile repository is scanned to the end with one warning per bad entry', (t) => {
  const base = tempDir(t, 'morvex-hostile-');
  const repo = path.join(base, 'repo');
  const outside = path.join(base, 'outside');
  write(outside, 'secret.py', 'def secret():\n    pass\n');
  write(repo, 'ok.py', 'def ok():\n    pass\n');

  // Link loops: a link to its own directory, and two links pointing at each other.
  fs.symlinkSync('.', path.join(repo, 'self'));
  fs.symlinkSync('b', path.join(repo, 'a'));
  fs.symlinkSync('a', path.join(repo, 'b'));
  fs.mkdirSync(path.join(repo, 'sub'));
  fs.symlinkSync('..', path.join(repo, 'sub', 'up'));
  // Links out of the repository: a source file and a directory.
  fs.symlinkSync(path.join(outside, 'secret.py'), path.join(repo, 'leak.py'));
  fs.symlinkSync(outside, path.join(repo, 'outdir'));

  // A FIFO named like a source file: opening it for reading would block forever.
  const mkfifo = spawnSync('mkfifo', [path.join(repo, 'pipe.py')]);
  assert.equal(mkfifo.status, 0, 'mkfifo must be available');

  // Content that is not UTF-8, and a name that is not UTF-8.
  fs.writeFileSync(path.join(repo, 'latin1.py'), Buffer.from('x = "caf\xe9"\n', 'latin1'));
  fs.writeFileSync(Buffer.from(`${repo}/caf\xe9.py`, 'latin1'), 'def cafe():\n    pass\n');

  // 50 MB of JavaScript: comment lines, then one function on the last line
  // (read because the scan below lifts the size limit).
  const line = `// ${'padding '.repeat(12)}\n`;
  const lines = Math.ceil((50 << 20) / line.length);
  const big = fs.openSync(path.join(repo, 'big.js'), 'w');
  const block = line.repeat(1000);
  for (let i = 0; i < lines / 1000; i++) fs.writeSync(big, block);
  fs.writeSync(big, 'function last() { return 1; }\n');
  fs.closeSync(big);
  const bigLines = Math.ceil(lines / 1000) * 1000 + 1;

  // Syntax nested 100,000 levels deep.
  const depth = 100000;
  write(repo, 'nested.js', `function deep() { return ${'['.repeat(depth)}${']'.repeat(depth)}; }\n`);

  // Dangling links and link loops named like source files.
  fs.symlinkSync('nowhere.py', path.join(repo, 'dangling.py'));
  fs.symlinkSync('loop.py', path.join(repo, 'loop.py'));

  const { result, warnings } = scanInChild(repo, { config: { max_file_size: 0 } });
  assert.ok(Array.isArray(result), `the scan failed: ${JSON.stringify(result)}`);
  assert.deepEqual(
    result.map((r) => r.slice(0, 5)),
    [
      ['big.js', 'function', 'last', bigLines, bigLines],
      ['caf\ufffd.py', 'function', 'cafe', 1, 2],
      ['nested.js', 'function', 'deep', 1, 1],
      ['ok.py', 'function', 'ok', 1, 2],
    ],
  );
  assert.deepEqual(warnings.sort(), [
    'Warning: failed to chunk latin1.py: stream did not contain valid UTF-8',
    'Warning: failed to chunk pipe.py: not a regular file',
    'Warning: skipping entry: dangling.py: No such file or directory',
    'Warning: skipping entry: leak.py: symbolic link points outside the repository',
    'Warning: skipping entry: loop.py: Too many levels of symbolic links',
  ]);
});

test('a directory the scan cannot list gives one warning and the rest is scanned', (t) => {
  const repo = tempDir(t, 'morvex-locked-', (dir) => fs.chmodSync(path.join(dir, 'locked'), 0o755));
  write(repo, 'a.py', 'def a():\n    pass\n');
  write(repo, 'locked/b.py', 'def b():\n    pass\n');
  fs.chmodSync(path.join(repo, 'locked'), 0o000);
  // Permissions do not bind the superuser: scan as nobody instead, if that user can load the module.
  let uid;
  if (isRoot) {
    uid = 65534;
    fs.chmodSync(repo, 0o755);
    const probe = spawnSync(process.execPath, ['-e', `require(${JSON.stringify(MODULE)})`], { uid, gid: uid });
    if (probe.status !== 0) {
      t.skip('running as root, and the unprivileged user cannot load the module: a chmod 000 directory stays readable');
      return;
    }
  }
  const { result, warnings } = scanInChild(repo, { uid });
  assert.deepEqual(result.map((r) => r[0]), ['a.py']);
  assert.deepEqual(warnings, [`Warning: skipping entry: ${repo}/locked: Permission denied`]);
});

test('a source file 100,000 directories deep does not exhaust the stack', (t) => {
  // Paths this long exceed PATH_MAX, so the chain is made, and removed bottom
  // up, one relative step at a time.
  const chain = (repo, script) => {
    const r = spawnSync(process.execPath, ['-e', `const fs = require('fs'); process.chdir(process.argv[1]); ${script}`, repo], {
      encoding: 'utf8',
    });
    assert.equal(r.status, 0, r.stderr);
  };
  // In memory where possible: on a disk, removing 100,000 directories can take minutes.
  const base = fs.existsSync('/dev/shm') ? '/dev/shm' : os.tmpdir();
  const repo = tempDir(
    t,
    'morvex-deep-',
    (dir) =>
      chain(dir, `let n = 0; while (fs.existsSync('d')) { process.chdir('d'); n++; }
                  fs.rmSync('bottom.py', { force: true }); for (; n > 0; n--) { process.chdir('..'); fs.rmdirSync('d'); }`),
    base,
  );
  write(repo, 'top.py', 'def top():\n    pass\n');
  const depth = 100000;
  chain(repo, `for (let i = 0; i < ${depth}; i++) { fs.mkdirSync('d'); process.chdir('d'); }
               fs.writeFileSync('bottom.py', 'def bottom():\\n    pass\\n');`);
  const { result, warnings } = scanInChild(repo);
  assert.ok(Array.isArray(result), `the scan failed: ${JSON.stringify(result)}`);
  // The chain is walked as deep as a path can reach; what lies beyond gives one warning.
  assert.deepEqual(result.map((r) => r[0]), ['top.py']);
  assert.equal(warnings.length, 1, warnings.join('\n').slice(0, 2000));
  assert.match(warnings[0], /^Warning: skipping entry: .*\/d\/d: File name too long$/);
});

test('entries whose metadata cannot be read are warnings; only the root fails a scan', (t) => {
  const repo = tempDir(t, 'morvex-meta-', (dir) => fs.chmodSync(path.join(dir, 'unsearchable'), 0o755));
  write(repo, 'a.py', 'def a():\n    pass\n');
  write(repo, 'unsearchable/b.py', 'def b():\n    pass\n');
  fs.symlinkSync('loop.py', path.join(repo, 'loop.py'));
  // Listed, but the metadata of its entries cannot be read.
  fs.chmodSync(path.join(repo, 'unsearchable'), 0o644);
  let uid;
  if (isRoot) {
    uid = 65534;
    fs.chmodSync(repo, 0o755);
  }
  const { result, warnings } = scanInChild(repo, { uid });
  assert.deepEqual(result.map((r) => r[0]), ['a.py']);
  assert.deepEqual(warnings.sort(), [
    'Warning: skipping entry: loop.py: Too many levels of symbolic links',
    'Warning: skipping entry: unsearchable/b.py: Permission denied',
  ]);
  assert.deepEqual(scanInChild(path.join(repo, 'missing')).result, {
    error: `Scan failed: Repository path does not exist or is not a directory: ${path.join(repo, 'missing')}`,
  });
});

test('under a memory limit, files past the size limit or the parse memory bound are skipped and the others scanned', (t) => {
  const repo = tempDir(t, 'morvex-memory-');
  write(repo, 'a.py', 'def a():\n    pass\n');
  // Data written as code: a number array, one syntax node per few bytes, whose
  // tree takes about 60 times the text's size.
  const row = '  12345, 67890, 13579, 24680, 11111, 22222, 33333, 44444,\n';
  const writeData = (name, bytes) => {
    const fd = fs.openSync(path.join(repo, name), 'w');
    fs.writeSync(fd, 'module.exports = [\n');
    const block = row.repeat(4096);
    let left = bytes - 'module.exports = [\n'.length - '];\n'.length;
    for (; left >= block.length; left -= block.length) fs.writeSync(fd, block);
    fs.writeSync(fd, ' '.repeat(left));
    fs.writeSync(fd, '];\n');
    fs.closeSync(fd);
  };
  writeData('data.js', 200 << 20);
  // 2.5 GiB of address space: the process itself takes about 0.8 GiB, with an
  // 8 MiB file of the above about 1.4 GiB; the 200 MB file would need 12 GiB
  // and make the parsing library abort.
  const memoryKiB = 2560 << 10;
  const skipped = scanInChild(repo, { memoryKiB });
  assert.deepEqual(skipped.result.map((r) => r.slice(0, 3)), [['a.py', 'function', 'a']]);
  assert.deepEqual(skipped.warnings, [
    `Warning: skipping entry: data.js: file of ${200 << 20} bytes exceeds max_file_size (33554432)`,
  ]);

  // Below the size limit, but written as one node every byte: its parse would
  // need 3 GiB (192 times its size) and make the parsing library abort; it is
  // stopped at 64 MiB plus 64 times its size.
  fs.rmSync(path.join(repo, 'data.js'));
  const ones = 16 << 20;
  write(repo, 'ones.js', `x = [${'1,'.repeat((ones - 8) / 2)}];\n`);
  const bounded = scanInChild(repo, { memoryKiB });
  assert.deepEqual(bounded.result.map((r) => r.slice(0, 3)), [['a.py', 'function', 'a']]);
  assert.deepEqual(bounded.warnings, [
    `Warning: skipping entry: ones.js: parsing needed more than ${(64 << 20) + 64 * ones} bytes of memory (64 MiB plus 64 times the file's size)`,
  ]);

  fs.rmSync(path.join(repo, 'ones.js'));
  writeData('data.js', 8 << 20);
  const lines = fs.readFileSync(path.join(repo, 'data.js'), 'latin1').split('\n').length - 1;
  const scanned = scanInChild(repo, { memoryKiB, config: { max_file_size: 8 << 20 } });
  assert.deepEqual(scanned.result, [['a.py', 'function', 'a', 1, 2, 17], ['data.js', 'module', 'data', 1, lines, 8 << 20]]);
  assert.deepEqual(scanned.warnings, []);
});

test('memory running out at any point of a call fails that call or its files, never the process', (t) => {
  const repo = tempDir(t, 'morvex-short-');
  let text = '';
  for (let i = 0; i < 400; i++) text += `function f${i}(a, b) {\n${'  const x = a + b;\n'.repeat(12)}  return x;\n}\n`;
  for (let i = 0; i < 60; i++) write(repo, `m${i}.js`, text);
  const script = `
    const { Analyser } = require(${JSON.stringify(MODULE)});
    try {
      process.stdout.write(JSON.stringify({ length: new Analyser('{}').buildRequests(process.argv[1]).length }));
    } catch (err) {
      process.stdout.write(JSON.stringify({ code: err.code, error: err.message }));
    }`;
  // Address space from where node can barely start up to where the call has
  // all it needs, so that allocations fail in turn at every stage: parsing,
  // cutting, the request text. Only the engine's own shortage may end a child.
  const outcomes = [];
  for (let mib = 512; mib <= 2048; mib += 32) {
    const r = spawnSync('/bin/sh', ['-c', `ulimit -v ${mib << 10} && exec "$0" -e "$1" "$2"`, process.execPath, script, repo], {
      encoding: 'utf8', timeout: 120000, env: { ...process.env, HOME: os.tmpdir(), XDG_CONFIG_HOME: '' },
    });
    if (r.status !== 0) {
      // (Or too little address space left to map the addon itself: a process that cannot start either.)
      assert.match(r.stderr, /Fatal process out of memory|Fatal process OOM|Fatal JavaScript|JavaScript heap out of memory|failed to map segment from shared object/i,
        `under ${mib} MiB the process died (status ${r.status}, signal ${r.signal}):\n${r.stderr.slice(-2000)}`);
      continue;
    }
    const result = JSON.parse(r.stdout);
    const warnings = r.stderr.split('\n').filter((l) => l !== '');
    for (const w of warnings) assert.match(w, /^Warning: (failed to chunk |skipping entry: )m\d+\.js: (out of memory|parsing ran out of memory)$/);
    if (result.error !== undefined) assert.deepEqual(result, { code: 'GenericFailure', error: 'Scan failed: out of memory' });
    outcomes.push(result.error !== undefined ? 'threw' : warnings.length > 0 ? 'partial' : 'whole');
    if (outcomes.at(-1) === 'whole') break;
  }
  assert.equal(outcomes.at(-1), 'whole', `the call never had enough memory: ${outcomes}`);
  assert.ok(outcomes.some((o) => o !== 'whole'), `no limit made memory run short: ${outcomes}`);
});

test('a file whose chunks would hold its text once per level of nesting is skipped with one warning', (t) => {
  const repo = tempDir(t, 'morvex-nested-');
  write(repo, 'a.py', 'def a():\n    pass\n');
  // 20,000 nested functions, 449 KB: each chunk holds all those inside it, 4.5 GB in all.
  const depth = 20000;
  let text = '';
  for (let i = 0; i < depth; i++) text += `function f${i}() {\n`;
  text += '}\n'.repeat(depth);
  write(repo, 'nested.js', text);
  // Past 1 MiB, the tree is walked in pieces whose chunks come back as they are
  // cut: those of the first pieces must go too.
  let wide = '';
  for (let i = 0; i < 5000; i++) wide += `function f${i}() {\n`;
  wide += '}\n'.repeat(5000);
  wide += 'function tail() { return 1; }\n'.repeat(50000);
  write(repo, 'wide.js', wide);
  const started = Date.now();
  const { result, warnings } = scanInChild(repo, { timeoutMs: 60000 });
  assert.ok(Date.now() - started < 30000, `the scan took ${Date.now() - started} ms`);
  assert.deepEqual(result.map((r) => r[0]), ['a.py']);
  const bound = (bytes) => `its chunks would hold more than ${64 * bytes + (1 << 20)} bytes of text (64 times the file's size plus 1 MiB)`;
  // Each file's warning comes as its file is done, in whatever order the workers finish them.
  assert.deepEqual([...warnings].sort(), [
    `Warning: skipping entry: nested.js: ${bound(text.length)}`,
    `Warning: skipping entry: wide.js: ${bound(wide.length)}`,
  ]);
});

test('files the grammars parse in quadratic time or memory stop within their parse budget', (t) => {
  const repo = tempDir(t, 'morvex-slow-');
  write(repo, 'a.py', 'def a():\n    pass\n');
  const repeat = (unit, bytes) => unit.repeat(Math.ceil(bytes / unit.length)).slice(0, bytes);
  // 256 KB each: unbounded, the first parses for minutes and the second for hours.
  write(repo, 'words.rb', repeat('%w(', 256 << 10));
  write(repo, 'types.java', repeat('a<b<', 256 << 10));
  const started = Date.now();
  const { result, warnings } = scanInChild(repo, { timeoutMs: 120000 });
  const seconds = (Date.now() - started) / 1000;
  assert.deepEqual(result.map((r) => r[0]), ['a.py']);
  // 5 s plus 2 s per MB of CPU time, 64 MiB plus 64 times the size of memory.
  const reason = '(parsing took more than 5\\.5 s of CPU time \\(5 s plus 2 s per MB\\)|' +
    `parsing needed more than ${(64 << 20) + 64 * (256 << 10)} bytes of memory \\(64 MiB plus 64 times the file's size\\))`;
  assert.equal(warnings.length, 2, warnings.join('\n'));
  assert.match(warnings.sort()[0], new RegExp(`^Warning: skipping entry: types\\.java: ${reason}$`));
  assert.match(warnings[1], new RegExp(`^Warning: skipping entry: words\\.rb: ${reason}$`));
  t.diagnostic(`scanned in ${seconds.toFixed(1)} s`);
});
