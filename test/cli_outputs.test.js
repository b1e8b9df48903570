'use strict';
// Where `-o` writes: a FIFO, a device, a symbolic link and a private file are
// written as what they are, an input is never overwritten, and a run stopped
// by a signal leaves no staged file behind.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const BIN = path.join(__dirname, '..', 'bin', 'morvex.js');
const PY = 'def f(x):\n    return x\n\n\nclass Box:\n    def put(self, x):\n        self.x = x\n';

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'morvex-cli-outputs-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.mkdirSync(path.join(dir, 'repo'));
  fs.writeFileSync(path.join(dir, 'repo', 'a.py'), PY);
  return dir;
}

function morvexSync(args, cwd, options = {}) {
  return spawnSync(process.execPath, [BIN, ...args], { cwd, encoding: 'utf8', ...options });
}

/** `morvex args...` in the background; resolves to its status, signal and standard error. */
function morvex(args, cwd) {
  const child = spawn(process.execPath, [BIN, ...args], { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.setEncoding('utf8').on('data', (text) => (stderr += text));
  const done = new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('close', (status, signal) => resolve({ status, signal, stderr }));
  });
  return { child, done };
}

const staged = (dir) => fs.readdirSync(dir).filter((name) => name.endsWith('.tmp'));

/**
 * Resolves to true once `dir` holds a staged file (the run then waits on a
 * FIFO, so it cannot finish first), or to false when the run ended before.
 */
async function untilStaged(dir, done) {
  let ended = false;
  done.then(() => (ended = true));
  while (staged(dir).length === 0) {
    if (ended) return false;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return true;
}

test('-o writes a FIFO, a device, a link and a private file as what they are', async (t) => {
  const dir = tempDir(t);
  const at = (name) => path.join(dir, name);
  const expected = morvexSync(['scan', 'repo'], dir).stdout;

  spawnSync('mkfifo', [at('fifo')]);
  fs.writeFileSync(at('real.json'), 'earlier');
  fs.symlinkSync('real.json', at('link.json'));
  fs.mkdirSync(at('sub'));
  fs.symlinkSync('sub/new.json', at('dangling.json'));
  fs.writeFileSync(at('private.json'), 'earlier');
  fs.chmodSync(at('private.json'), 0o600);
  const root = process.getuid() === 0;
  if (root) fs.chownSync(at('private.json'), 65534, 65534);

  // A reader of the FIFO, started before the command and ended by its close.
  const reader = spawn('cat', [at('fifo')]);
  t.after(() => reader.kill());
  let fromFifo = '';
  reader.stdout.setEncoding('utf8').on('data', (text) => (fromFifo += text));
  const readerDone = new Promise((resolve) => reader.on('close', resolve));
  for (const target of ['fifo', 'link.json', 'dangling.json', 'private.json']) {
    const r = morvexSync(['scan', 'repo', '-o', target], dir);
    assert.equal(r.status, 0, `${target}: ${r.stderr}`);
  }
  assert.ok(fs.lstatSync(at('fifo')).isFIFO());
  await readerDone;
  assert.equal(fromFifo, expected);
  assert.ok(fs.lstatSync(at('link.json')).isSymbolicLink());
  assert.equal(fs.readFileSync(at('real.json'), 'utf8'), expected);
  assert.ok(fs.lstatSync(at('dangling.json')).isSymbolicLink());
  assert.equal(fs.readFileSync(at('sub/new.json'), 'utf8'), expected);
  const priv = fs.statSync(at('private.json'));
  assert.equal(priv.mode & 0o777, 0o600);
  if (root) assert.deepEqual([priv.uid, priv.gid], [65534, 65534]);
  assert.equal(fs.readFileSync(at('private.json'), 'utf8'), expected);
  assert.deepEqual(staged(dir), []);

  // A character device of our own (the null device's numbers), where the system lets us make one.
  const made = spawnSync('mknod', [at('null'), 'c', '1', '3']);
  if (made.status === 0) {
    const r = morvexSync(['requests', 'repo', '-o', 'null'], dir);
    assert.equal(r.status, 0, r.stderr);
    assert.match(r.stderr, /to null\.\n$/);
    assert.ok(fs.lstatSync(at('null')).isCharacterDevice());
    assert.equal(fs.existsSync(at('null.manifest.jsonl')), false, 'no manifest beside a device');
  }
});

test('-o /dev/null leaves the null device as it is', (t) => {
  const dir = tempDir(t);
  fs.chmodSync(dir, 0o755);
  assert.ok(fs.statSync('/dev/null').isCharacterDevice());
  // Without privileges, so that a run that tried to replace the device could not.
  const user = process.getuid() === 0 ? { uid: 65534, gid: 65534 } : {};
  const env = { ...process.env, HOME: dir, XDG_CONFIG_HOME: dir };
  const before = fs.readdirSync('/dev').sort();
  for (const args of [['scan', 'repo'], ['requests', 'repo'], ['render', '-', '--format', 'json']]) {
    const r = morvexSync([...args, '-o', '/dev/null'], dir, { input: '[]', env, ...user });
    assert.equal(r.status, 0, `${args.join(' ')}: ${r.stderr}`);
    assert.match(r.stderr, /^[^\n]* to \/dev\/null\.\n$/);
  }
  assert.ok(fs.statSync('/dev/null').isCharacterDevice());
  assert.deepEqual(fs.readdirSync('/dev').sort(), before);
});

test('an output that is one of the inputs is refused before any work, the input as it was', (t) => {
  const dir = tempDir(t);
  const at = (name) => path.join(dir, name);
  fs.writeFileSync(at('results.jsonl'), '');
  fs.writeFileSync(at('results.json'), '[]');
  fs.writeFileSync(at('old.manifest.jsonl'), '{}\n');
  fs.writeFileSync(at('cfg.json'), '{}');
  fs.symlinkSync('results.jsonl', at('link.jsonl'));
  fs.linkSync(at('results.json'), at('hard.json'));
  const cases = [
    [['aggregate', 'repo', 'results.jsonl', '-o', 'results.jsonl'], /"results\.jsonl" would replace the results file "results\.jsonl"/],
    [['aggregate', 'repo', 'results.jsonl', '-o', 'link.jsonl'], /"link\.jsonl" would replace the results file/],
    [['aggregate', 'results.jsonl', '--manifest', 'old.manifest.jsonl', '-o', './old.manifest.jsonl'], /the manifest "old\.manifest\.jsonl"/],
    [['aggregate', 'results.jsonl', '--manifest', 'old.manifest.jsonl', '--previous', 'results.json', '-o', 'hard.json'],
      /the previous results "results\.json"/],
    [['render', 'results.json', '--format', 'json', '-o', `${dir}/results.json`], /the results file "results\.json"/],
    // The manifest written beside the requests (old.json gives old.manifest.jsonl) would replace --since.
    [['requests', 'repo', '-o', 'old.json', '--since', 'old.manifest.jsonl', '--previous', 'results.json'],
      /"old\.manifest\.jsonl" would replace the old manifest/],
    [['scan', 'repo', '--config', 'cfg.json', '-o', 'cfg.json'], /the configuration file "cfg\.json"/],
  ];
  for (const [args, pattern] of cases) {
    const r = morvexSync(args, dir);
    assert.equal(r.status, 2, `${args.join(' ')}: ${r.stderr}`);
    assert.match(r.stderr, /^morvex: the output "[^"\n]+" would replace [^\n]*; write it to another file \(see "morvex \w+ --help"\)\n$/);
    assert.match(r.stderr, pattern);
  }
  // Standard input redirected from the file that -o names.
  const stdin = fs.openSync(at('results.json'), 'r');
  const r = morvexSync(['render', '-', '--format', 'json', '-o', 'results.json'], dir, { stdio: [stdin, 'pipe', 'pipe'] });
  fs.closeSync(stdin);
  assert.equal(r.status, 2, r.stderr);
  assert.match(r.stderr, /would replace the results file read from standard input/);

  assert.equal(fs.readFileSync(at('results.jsonl'), 'utf8'), '');
  assert.equal(fs.readFileSync(at('results.json'), 'utf8'), '[]');
  assert.equal(fs.readFileSync(at('old.manifest.jsonl'), 'utf8'), '{}\n');
  assert.equal(fs.readFileSync(at('cfg.json'), 'utf8'), '{}');
  assert.deepEqual(fs.readdirSync(dir).sort(), ['cfg.json', 'hard.json', 'link.jsonl', 'old.manifest.jsonl', 'repo',
    'results.json', 'results.jsonl']);
});

test('SIGINT, SIGTERM and SIGHUP end a run with 128 + the signal, its staged files removed', async (t) => {
  const dir = tempDir(t);
  // The requests file is staged first; then the run waits for a reader of
  // the manifest, a FIFO that nothing reads, until the signal comes.
  fs.writeFileSync(path.join(dir, 'requests.json'), 'earlier');
  spawnSync('mkfifo', [path.join(dir, 'requests.manifest.jsonl')]);
  const cases = [['SIGINT', 130, 'morvex: interrupted'], ['SIGTERM', 143, 'morvex: stopped by SIGTERM'],
    ['SIGHUP', 129, 'morvex: stopped by SIGHUP']];
  for (const [signal, status, line] of cases) {
    const { child, done } = morvex(['requests', 'repo', '-o', 'requests.json'], dir);
    if (!(await untilStaged(dir, done))) assert.fail(`the run ended before the signal: ${(await done).stderr}`);
    child.kill(signal);
    const r = await done;
    assert.deepEqual([r.status, r.signal], [status, null], `${signal}: ${r.stderr}`);
    assert.equal(r.stderr, `${line}\n`);
    assert.deepEqual(staged(dir), []);
    assert.equal(fs.readFileSync(path.join(dir, 'requests.json'), 'utf8'), 'earlier');
  }
});
