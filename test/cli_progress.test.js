'use strict';
// The command-line tool's progress display and its all-or-nothing outputs:
// the progress line's text and pacing, the staged files, and a run stopped by
// Ctrl-C (SIGINT) leaving nothing behind.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { ProgressLine, describe } = require('../bin/cli/progress_line.js');
const atomicFiles = require('../bin/cli/atomic_files.js');

const BIN = path.join(__dirname, '..', 'bin', 'morvex.js');

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'morvex-cli-progress-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

test('a progress report reads as phase, counts, rate and time left', () => {
  const p = (phase, filesDone, filesTotal, bytesDone, bytesTotal) => ({ phase, filesDone, filesTotal, bytesDone, bytesTotal });
  const cases = [
    [p('walk', 120, 120, 3.5e6, 3.5e6), 1000, 'walk      120 files found, 3.5 MB'],
    [p('chunk', 50, 200, 10e6, 40e6), 2000, 'chunk      50/200 files  10.0/40.0 MB  5.0 MB/s  ETA 6 s'],
    [p('chunk', 1, 200, 1e6, 400e6), 1000, 'chunk      1/200 files  1.0/400.0 MB  1.0 MB/s  ETA 6 min 39 s'],
    [p('chunk', 0, 200, 0, 40e6), 50, 'chunk      0/200 files  0.0/40.0 MB'],
    [p('write', 9, 9, 2e6, 2e6), 500, 'write      9/9 records  2.0/2.0 MB  4.0 MB/s'],
    [p('aggregate', 0, 0, 1e6, 2e6), 1000, 'aggregate  1.0/2.0 MB  1.0 MB/s  ETA 1 s'],
  ];
  for (const [report, elapsed, text] of cases) assert.equal(describe(report, elapsed), text);
});

test('on a terminal the line overwrites itself; elsewhere a line a second, and the last one', () => {
  const stream = (isTTY) => ({ isTTY, text: '', write(s) { this.text += s; } });
  let now = 0;
  const report = (filesDone) => ({ phase: 'chunk', filesDone, filesTotal: 4, bytesDone: filesDone, bytesTotal: 4 });

  const tty = stream(true);
  const onTty = new ProgressLine(tty, () => now);
  for (let i = 0; i <= 4; i++, now += 100) onTty.update(report(i));
  onTty.clear();
  assert.equal(tty.text.split('\r').length - 1, 6);
  assert.ok(tty.text.endsWith('\r\x1b[K'));
  assert.ok(!tty.text.includes('\n'));

  now = 0;
  const file = stream(false);
  const onFile = new ProgressLine(file, () => now);
  for (let i = 0; i <= 4; i++, now += 400) onFile.update(report(i));
  onFile.clear();
  assert.deepEqual(file.text.trim().split('\n').map((l) => l.split(/\s+/)[1]), ['0/4', '3/4', '4/4']);
});

test('staged outputs replace their targets only on commit, and discard leaves nothing', async (t) => {
  const dir = tempDir(t);
  const target = path.join(dir, 'out.json');
  fs.writeFileSync(target, 'earlier');
  const listing = () => fs.readdirSync(dir).sort();

  let fd = await atomicFiles.openOutput(target);
  fs.writeSync(fd, 'new');
  fs.closeSync(fd);
  assert.equal(fs.readFileSync(target, 'utf8'), 'earlier');
  assert.equal(listing().length, 2);
  atomicFiles.discard();
  assert.deepEqual(listing(), ['out.json']);
  assert.equal(fs.readFileSync(target, 'utf8'), 'earlier');

  for (const name of ['out.json', 'second.json']) {
    fd = await atomicFiles.openOutput(path.join(dir, name));
    fs.writeSync(fd, `new ${name}`);
    fs.closeSync(fd);
  }
  atomicFiles.commit();
  assert.deepEqual(listing(), ['out.json', 'second.json']);
  assert.equal(fs.readFileSync(target, 'utf8'), 'new out.json');
});

// These tests hold the tool to the module's definitions chunking, so the
// commands that scan are given it (the tool's own default is complete).
const SCANNING_COMMANDS = new Set(['scan', 'requests', 'plan', 'aggregate']);
function definitionsChunking(args) {
  if (!SCANNING_COMMANDS.has(args[0]) || args.includes('--chunking') || args.includes('--help')) return args;
  return [args[0], '--chunking', 'definitions', ...args.slice(1)];
}

/** `morvex args...`; calls `onStderr(text so far, child)` as standard error grows. */
function morvex(args, cwd, onStderr = () => {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [BIN, ...definitionsChunking(args)], { cwd });
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8').on('data', (text) => (stdout += text));
    child.stderr.setEncoding('utf8').on('data', (text) => {
      stderr += text;
      onStderr(stderr, child);
    });
    child.on('error', reject);
    child.on('close', (status) => resolve({ status, stdout, stderr }));
  });
}

function writeRepo(dir, count) {
  for (let i = 0; i < count; i++) {
    const file = path.join(dir, 'repo', `d${i % 13}`, `m${i}.py`);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, Array.from({ length: 6 }, (_, k) => `def f${k}(x):\n    return x * ${k}\n`).join('\n'));
  }
  return path.join(dir, 'repo');
}

test('--progress shows progress off a terminal, --quiet silences the summary', async (t) => {
  const dir = tempDir(t);
  const repo = writeRepo(dir, 300);
  const shown = await morvex(['requests', repo, '-o', 'requests.json', '--progress'], dir);
  assert.equal(shown.status, 0, shown.stderr);
  const lines = shown.stderr.trim().split('\n');
  assert.match(lines.at(-2), /^write +1800\/1800 records/);
  assert.match(lines.at(-1), /^Wrote 1800 requests/);
  assert.ok(lines.slice(0, -1).every((l) => /^(walk|chunk|write) /.test(l)), shown.stderr);

  const quiet = await morvex(['scan', repo, '-o', 'chunks.json', '--quiet'], dir);
  assert.deepEqual([quiet.status, quiet.stderr], [0, '']);
  assert.equal(JSON.parse(fs.readFileSync(path.join(dir, 'chunks.json'), 'utf8')).length, 1800);
  assert.deepEqual(fs.readdirSync(dir).sort(), ['chunks.json', 'repo', 'requests.json', 'requests.manifest.jsonl']);
});

test('Ctrl-C stops a run with status 130 and leaves the earlier output as it was', async (t) => {
  // Interrupted at its first progress line of the chunking. A quick machine
  // may cut a small tree before that line is read: the tree then grows until
  // the run is still chunking when the signal comes (the signal while the
  // output is written is tested in cli_outputs.test.js with a FIFO).
  for (let files = 4000; ; files *= 4) {
    const dir = tempDir(t);
    const repo = writeRepo(dir, files);
    fs.writeFileSync(path.join(dir, 'requests.json'), 'earlier');
    let sent = false;
    const r = await morvex(['requests', repo, '-o', 'requests.json', '--progress'], dir, (stderr, child) => {
      if (!sent && /^chunk /m.test(stderr)) {
        sent = true;
        child.kill('SIGINT');
      }
    });
    if (r.status === 0 && files < 64000) continue; // ended before the signal
    assert.ok(sent, `the run ended before it was interrupted: ${r.stderr}`);
    assert.equal(r.status, 130, r.stderr);
    assert.match(r.stderr, /morvex: interrupted\n$/);
    assert.deepEqual(fs.readdirSync(dir).sort(), ['repo', 'requests.json']);
    assert.equal(fs.readFileSync(path.join(dir, 'requests.json'), 'utf8'), 'earlier');
    return;
  }
});
