'use strict';
// `morvex requests` and `morvex plan` as a user runs them, on small trees made
// for each fault: every chunk must be sent exactly once under an id no other
// request has, or be named as left out with its reason.

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { Analyser } = require('..');
const { withRequestIds } = require('./fixtures/request_ids.js');

const BIN = path.join(__dirname, '..', 'bin', 'morvex.js');

let tmp;
before(() => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'morvex-requests-'));
});
after(() => {
  fs.rmSync(tmp, { recursive: true, force: true });
});

// These tests hold the tool to the module's definitions chunking, so the
// commands that scan are given it (the tool's own default is complete).
const SCANNING_COMMANDS = new Set(['scan', 'requests', 'plan', 'aggregate']);
function definitionsChunking(args) {
  if (!SCANNING_COMMANDS.has(args[0]) || args.includes('--chunking') || args.includes('--help')) return args;
  return [args[0], '--chunking', 'definitions', ...args.slice(1)];
}

function morvex(args, { cwd = tmp } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [BIN, ...definitionsChunking(args)], { cwd, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8').on('data', (text) => (stdout += text));
    child.stderr.setEncoding('utf8').on('data', (text) => (stderr += text));
    child.on('error', reject);
    child.on('close', (status) => resolve({ status, stdout, stderr }));
  });
}

let dirs = 0;
function makeDir(files = {}) {
  const dir = path.join(tmp, `d${++dirs}`);
  fs.mkdirSync(dir, { recursive: true });
  for (const [rel, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true });
    fs.writeFileSync(path.join(dir, rel), text);
  }
  return dir;
}

const sha256 = (text) => crypto.createHash('sha256').update(text).digest('hex');
const ALL = '{"chunk_by":"all"}';

/** 400 functions on one line: the shape of minified code. */
function minified() {
  let text = '';
  for (let i = 0; i < 400; i++) text += `function f${i}(a){return a+${i}}`;
  return `${text}\n`;
}

/**
 * Reads what `requests -o requests.json` wrote in `dir` and checks what must
 * hold of any run: no batch repeats an id, no two chunks share a custom id,
 * each custom id is bound to its request by the documented rule, every chunk
 * is in the batch its manifest line names (once) or left out with a reason,
 * and the batches in order hold the module's requests in scan order under
 * those ids.
 */
function checkRun(dir, repo, config, names) {
  const manifestLines = fs.readFileSync(path.join(dir, 'requests.manifest.jsonl'), 'utf8').split('\n');
  assert.equal(manifestLines.pop(), '');
  const header = JSON.parse(manifestLines[0]);
  assert.deepEqual(Object.keys(header), ['morvex_manifest', 'config', 'root', 'created']);
  assert.equal(header.morvex_manifest, 2);
  assert.equal(header.root, path.resolve(repo));
  const manifest = manifestLines.slice(1).map((line) => JSON.parse(line));

  assert.equal(new Set(manifest.map((m) => m.custom_id)).size, manifest.length, 'custom ids are unique');
  const asked = withRequestIds(JSON.parse(new Analyser(JSON.stringify(header.config)).buildRequests(repo)));
  manifest.forEach((m, i) => {
    assert.equal(m.custom_id, asked[i].custom_id, 'the id of the request as asked');
    assert.equal((m.batch === null) !== (m.skipped === null), true, 'in a batch, or left out with a reason');
  });

  const batches = names.map((name) => JSON.parse(fs.readFileSync(path.join(dir, name), 'utf8')));
  for (const batch of batches) assert.equal(new Set(batch.map((q) => q.custom_id)).size, batch.length);
  const where = new Map(batches.flatMap((batch, b) => batch.map((q) => [q.custom_id, names[b]])));
  for (const m of manifest) assert.equal(where.get(m.custom_id) ?? null, m.batch);

  // The module's own requests, in scan order, under the manifest's ids.
  const expected = JSON.parse(new Analyser(JSON.stringify(header.config)).buildRequests(repo))
    .map((q, i) => ({ ...q, custom_id: manifest[i].custom_id }))
    .filter((q, i) => manifest[i].batch !== null);
  assert.equal(expected.length + manifest.filter((m) => m.skipped).length, manifest.length);
  assert.deepEqual(batches.flat(), expected);
  return { header, manifest, batches };
}

describe('morvex requests', () => {
  test('chunks that share an id are each sent once, all in one file when no limit is passed', async () => {
    const cases = [
      ['minified code, kept', { 'lib.min.js': minified() }, '{}', ['--include-generated'], 399],
      ['nested definitions on one line', { 'n.js': 'function outer() { function inner() {} }\n' }, '{}', [], 1],
      ['sibling definitions on one line', { 's.js': 'function a(){} function b(){}\n',
        's.rb': 'def a; end; def b; end\n' }, '{}', [], 2],
      ['exported declarations, chunk_by "all"', { 'e.ts': 'export function f() {}\nexport class C {}\n' }, ALL, [],
        2],
      ['no shared ids', { 'p.py': 'def f():\n    pass\n\ndef g():\n    pass\n' }, '{}', [], 0],
    ];
    for (const [what, files, config, flags, derived] of cases) {
      const repo = makeDir(files);
      const dir = makeDir();
      const r = await morvex(['requests', repo, '--config', config, ...flags, '-o', 'requests.json'], { cwd: dir });
      assert.equal(r.status, 0, `${what}: ${r.stderr}`);
      assert.deepEqual(fs.readdirSync(dir).sort(), ['requests.json', 'requests.manifest.jsonl'], what);
      const { manifest } = checkRun(dir, repo, config, ['requests.json']);
      const seen = new Set();
      assert.equal(manifest.filter((m) => seen.size === seen.add(m.chunk_id).size).length, derived, what);
      assert.match(r.stderr, new RegExp(`^Wrote ${manifest.length} requests? \\(\\d+ bytes, about \\d+ input tokens\\) ` +
        'to requests\\.json\\. Manifest: requests\\.manifest\\.jsonl\\.\\n$'), what);
    }
  });

  test('generated files are left out with one line naming how many and the largest', async () => {
    const repo = makeDir({
      'vendor/jquery.min.js': 'function $(){}\n',
      'dist/app.js': minified(),
      'pb/x_pb2.py': '# Generated by the protocol buffer compiler.  DO NOT EDIT!\ndef f():\n    pass\n',
      'src/app.py': 'def main():\n    pass\n',
    });
    const dir = makeDir();
    const r = await morvex(['requests', repo, '-o', 'requests.json'], { cwd: dir });
    assert.equal(r.status, 0, r.stderr);
    const size = Buffer.byteLength(minified());
    assert.equal(r.stderr.split('\n')[0],
      `Left out 3 generated files (the largest: dist/app.js, ${size} bytes); --include-generated keeps them.`);
    const { header, manifest } = checkRun(dir, repo, '{}', ['requests.json']);
    assert.deepEqual(manifest.map((m) => m.file_path), ['src/app.py']);
    assert.equal(header.config.skip_generated, true);
    // A configuration that asks for them, or the flag, keeps them.
    for (const args of [['--include-generated'], ['--config', '{"skip_generated":false}']]) {
      const kept = await morvex(['plan', repo, '--json', ...args]);
      assert.equal(JSON.parse(kept.stdout).files.skipped.generated, 0);
    }
  });

  test('limits on the command line: consecutive numbered files within them; one request too large is left out',
    async () => {
      const files = {};
      for (let i = 0; i < 9; i++) files[`m${i}.py`] = `def f${i}(x):\n    return x + ${i}\n`;
      files['big.py'] = `def big():\n${'    x = "padding padding padding"\n'.repeat(200)}`;
      const repo = makeDir(files);
      const plain = JSON.parse(new Analyser('{}').buildRequests(repo));
      const sizes = plain.map((q) => Buffer.byteLength(JSON.stringify(q)));
      const small = Math.max(...sizes.filter((s) => s < 2000));
      const big = plain.findIndex((q) => q.params.messages[0].content.includes('Name: big'));

      const cases = [
        [['--max-requests', '4'], [4, 4, 2], null],
        [['--max-bytes', String(2 * small + 3)], [2, 2, 2, 2, 1], 'too_large'],
      ];
      for (const [limit, counts, bigSkipped] of cases) {
        const dir = makeDir();
        const r = await morvex(['requests', repo, ...limit, '-o', 'requests.json'], { cwd: dir });
        assert.equal(r.status, 0, r.stderr);
        const names = counts.map((_, i) => `requests-${i + 1}.json`);
        assert.deepEqual(fs.readdirSync(dir).sort(), [...names, 'requests.manifest.jsonl'].sort());
        const { manifest, batches } = checkRun(dir, repo, '{}', names);
        assert.deepEqual(batches.map((b) => b.length), counts);
        for (const name of names) {
          assert.ok(fs.statSync(path.join(dir, name)).size <= (limit[0] === '--max-bytes' ? Number(limit[1]) : 1e9));
        }
        assert.equal(manifest[big].skipped, bigSkipped);
        if (bigSkipped) {
          assert.match(r.stderr, new RegExp(`^Warning: left out 1 request larger than --max-bytes ${limit[1]} as a ` +
            `batch, largest first:\\n  big\\.py lines 1-201: ${sizes[big]} bytes\\n`));
        }
        assert.match(r.stderr, new RegExp(`to ${counts.length} files, requests-1\\.json to requests-${counts.length}` +
          '\\.json, as one batch cannot take them \\(.*more than --max-'));
      }

      // Standard output holds one batch only.
      const r = await morvex(['requests', repo, '--max-requests', '4']);
      assert.equal(r.status, 1);
      assert.equal(r.stdout, '');
      assert.match(r.stderr, /^morvex: the requests need 3 batch files \(10 requests, more than --max-requests 4\); give -o/);
    });

  test('a chunk over --max-input-tokens is left out and listed, largest first, with its file and lines', async () => {
    const huge = `def huge():\n${'    total = total + compute(index, value) * 3\n'.repeat(5000)}`;
    const large = `def large():\n${'    y = call(y)\n'.repeat(3000)}`;
    const repo = makeDir({ 'h.py': huge, 'l.py': large, 'ok.py': 'def ok():\n    pass\n' });
    const dir = makeDir();
    const r = await morvex(['requests', repo, '--max-input-tokens', '5000', '-o', 'requests.json'], { cwd: dir });
    assert.equal(r.status, 0, r.stderr);
    const lines = r.stderr.split('\n');
    assert.equal(lines[0], 'Warning: left out 2 requests over --max-input-tokens 5000, largest first:');
    assert.match(lines[1], /^ {2}h\.py lines 1-5001: about \d+ input tokens$/);
    assert.match(lines[2], /^ {2}l\.py lines 1-3001: about \d+ input tokens$/);
    assert.match(lines[3], /^Wrote 1 request /);
    const { manifest } = checkRun(dir, repo, '{}', ['requests.json']);
    assert.deepEqual(manifest.map((m) => m.skipped), ['over_token_limit', 'over_token_limit', null]);
    // The default limit keeps them all.
    const all = await morvex(['plan', repo, '--json']);
    assert.equal(JSON.parse(all.stdout).requests, 3);
  });

  test('an output folder that cannot be written fails at once, with one line and nothing written', async () => {
    const repo = makeDir({ 'a.py': 'def f():\n    pass\n' });
    const dir = makeDir({ 'file.txt': 'x' });
    const cases = [
      [path.join(dir, 'file.txt', 'requests.json'), /not a directory/],
      [path.join(dir, 'file.txt', 'deeper', 'requests.json'), /not a directory/],
    ];
    if (process.getuid && process.getuid() !== 0) {
      fs.mkdirSync(path.join(dir, 'locked'), { mode: 0o500 });
      cases.push([path.join(dir, 'locked', 'requests.json'), /permission denied/]);
    }
    for (const [out, why] of cases) {
      const r = await morvex(['requests', repo, '-o', out]);
      assert.equal(r.status, 1);
      assert.match(r.stderr, /^morvex: cannot write to the output folder "[^"]+": [^\n]+\n$/);
      assert.match(r.stderr, why);
    }
    // The check comes before the scan: a missing repository is not even looked at.
    const first = await morvex(['requests', path.join(dir, 'no-repo'), '-o', cases[0][0]]);
    assert.match(first.stderr, /output folder/);
  });

  test('-o into a folder that does not exist makes it, as mkdir -p does, for every command', async () => {
    const repo = makeDir({ 'a.py': 'def f():\n    return 1\n' });
    const dir = makeDir();
    const out = (name) => path.join(dir, 'new', 'deep', name);
    assert.equal((await morvex(['requests', repo, '-o', out('requests.json')])).status, 0);
    assert.ok(fs.existsSync(out('requests.manifest.jsonl')));
    const [request] = JSON.parse(fs.readFileSync(out('requests.json'), 'utf8'));
    fs.writeFileSync(path.join(dir, 'results.jsonl'), JSON.stringify({ custom_id: request.custom_id, result: { type: 'expired' } }));
    for (const args of [['scan', repo, '-o', path.join(dir, 's1', 'chunks.json')],
      ['aggregate', path.join(dir, 'results.jsonl'), '--manifest', out('requests.manifest.jsonl'), '-o', path.join(dir, 'a1', 'r.json')],
      ['aggregate', repo, path.join(dir, 'results.jsonl'), '-o', path.join(dir, 'a2', 'r.json')]]) {
      const r = await morvex(args);
      assert.equal(r.status, 0, r.stderr);
      assert.ok(fs.existsSync(args.at(-1)), args.join(' '));
    }
    const rendered = await morvex(['render', path.join(dir, 'a1', 'r.json'), '--format', 'md', '-o', path.join(dir, 'r1', 'r.md')]);
    assert.equal(rendered.status, 0, rendered.stderr);
  });
});

describe('morvex plan', () => {
  test('counts files, chunks and tokens by language, the new languages read by default', async () => {
    const repo = makeDir({
      'a.c': 'int add(int a, int b) {\n  return a + b;\n}\n',
      'b.lua': 'local function twice(x)\n  return 2 * x\nend\n',
      'c.py': 'def f():\n    return 1\n',
      'd.mjs': 'export function g() { return 1; }\n',
    });
    const r = await morvex(['plan', repo, '--json']);
    assert.equal(r.status, 0, r.stderr);
    const { languages } = JSON.parse(r.stdout);
    assert.deepEqual(Object.keys(languages).sort(), ['c', 'javascript', 'lua', 'python']);
    for (const row of Object.values(languages)) {
      assert.equal(row.files, 1);
      assert.ok(row.chunks >= 1 && row.estimated_input_tokens > 0, JSON.stringify(row));
    }
    const only = JSON.parse((await morvex(['plan', repo, '--json', '--languages', 'c,python'])).stdout);
    assert.deepEqual(Object.keys(only.languages).sort(), ['c', 'python']);
    const text = await morvex(['plan', repo]);
    assert.match(text.stdout, /^Languages: .*c 1 file, 1 chunk, about \d+ input tokens/m);
  });

  test('counts the folders left out by default by why; --no-default-ignores reads them', async () => {
    const repo = makeDir({
      'main.py': 'def main():\n    return 1\n',
      'node_modules/a/index.js': 'function a() {}\n',
      'web/node_modules/b.js': 'function b() {}\n',
      'web/package.json': '{}\n',
      'web/dist/app.js': 'function app() {}\n',
      'env/pyvenv.cfg': 'home = /usr/bin\n',
      'env/lib/site.py': 'def site():\n    pass\n',
      'crate/Cargo.toml': '[package]\n',
      'crate/target/gen.rs': 'fn gen() {}\n',
      'loose/dist/kept.js': 'function kept() {}\n',
    });
    const on = JSON.parse((await morvex(['plan', repo, '--json'])).stdout);
    assert.deepEqual(on.skipped_folders, { dependencies: 3, build_output: 2 });
    assert.equal(on.files.walked, 2, 'main.py and the dist without a manifest beside it');
    const text = await morvex(['plan', repo]);
    assert.match(text.stdout,
      /^Left out by default: 3 folders of dependencies, 2 of build output; --no-default-ignores reads them$/m);
    const dir = makeDir();
    const written = await morvex(['requests', repo, '-o', path.join(dir, 'r.json')]);
    assert.equal(written.status, 0, written.stderr);
    assert.match(written.stderr, /Left out by default: 3 folders of dependencies, 2 of build output \(--no-default-ignores reads them\)\./);

    const off = JSON.parse((await morvex(['plan', repo, '--json', '--no-default-ignores'])).stdout);
    assert.deepEqual(off.skipped_folders, { dependencies: 0, build_output: 0 });
    assert.equal(off.files.walked, 7);
    assert.doesNotMatch((await morvex(['plan', repo, '--no-default-ignores'])).stdout, /Left out by default/);
    const plain = await morvex(['requests', repo, '-o', path.join(dir, 'plain.json'), '--no-default-ignores']);
    assert.doesNotMatch(plain.stderr, /Left out by default/);
  });


  test('tells what requests would write, as text and as JSON, and writes nothing', async () => {
    const repo = makeDir({
      'a.js': 'function a(){} function b(){}\n',
      'lib.bundle.js': 'function x(){}\n',
      'big.py': `def big():\n${'    x = 1\n'.repeat(50)}`,
    });
    const dir = makeDir();
    const json = await morvex(['plan', repo, '--json', '--max-requests', '2'], { cwd: dir });
    assert.equal(json.status, 0, json.stderr);
    const plan = JSON.parse(json.stdout);
    assert.deepEqual(plan.files, {
      walked: 3, chunked: 2,
      skipped: { generated: 1, over_bound: 0, unreadable: 0, not_regular: 0 },
      largest_generated: { path: 'lib.bundle.js', bytes: 15 },
    });
    assert.equal(plan.chunks, 3);
    assert.equal(plan.requests, 3);
    assert.equal(plan.shared_ids, 1);
    assert.equal(plan.derived_ids, 0, 'a and b share a chunk id, and ask different things');
    assert.equal(plan.batch_files, 2);
    assert.deepEqual(plan.left_out, { too_large: 0, over_token_limit: 0, secret: 0, empty: 0 });
    assert.deepEqual(plan.secrets, { mode: 'redact', found: 0, files: 0, by_rule: {}, chunks_left_out: 0, findings: [] });
    assert.equal(plan.largest_requests[0].file_path, 'big.py');
    assert.equal(plan.largest_requests.length, 3);
    assert.equal(plan.estimated_input_tokens, plan.largest_requests.reduce((n, r) => n + r.estimated_input_tokens, 0));
    assert.deepEqual(fs.readdirSync(dir), []);

    const text = await morvex(['plan', repo, '--max-requests', '2']);
    assert.equal(text.status, 0, text.stderr);
    assert.match(text.stdout, /^Files: 3 walked, 2 chunked, skipped: 1 generated \(largest generated: lib\.bundle\.js/);
    assert.match(text.stdout, /\nBatch files: 2 \(3 requests, more than --max-requests 2\)\n/);
    assert.match(text.stdout, /\nLargest requests .*\n {2}\d+\t\d+\tbig\.py lines 1-51\n/);
    assert.equal(text.stderr, 'Planned 3 requests in 2 batch files.\n');
  });
});

test('requests whose text would pass the largest JavaScript string are written, batch by batch', async () => {
  // 24 nested functions around 4 MB of control characters: each function is a
  // chunk holding all the text inside it, and each control character costs six
  // bytes of JSON ("\u0001"), so 4 MB of source gives about 600 million bytes
  // of request text, more than the largest string the engine can make
  // (2^29 - 24 characters): one string of the whole list could not hold it.
  const STRING_LIMIT = 2 ** 29 - 24;
  const LEVELS = 24;
  const line = `${'\u0001'.repeat(199)}\n`;
  let source = '';
  for (let i = 0; i < LEVELS; i++) source += `function f${i}() {\n`;
  source += `/*\n${line.repeat(4 * 2 ** 20 / line.length)}*/\n${'}\n'.repeat(LEVELS)}`;
  const repo = makeDir({ 'nest.js': source });
  const dir = makeDir();
  const r = await morvex(
    ['requests', repo, '--max-input-tokens', '0', '--max-bytes', '200000000', '-o', 'requests.json'], { cwd: dir });
  assert.equal(r.status, 0, r.stderr);
  const names = ['requests-1.json', 'requests-2.json', 'requests-3.json', 'requests-4.json'];
  assert.deepEqual(fs.readdirSync(dir).sort(), [...names, 'requests.manifest.jsonl']);
  let total = 0;
  for (const name of names) {
    const fd = fs.openSync(path.join(dir, name), 'r');
    const size = fs.fstatSync(fd).size;
    const head = Buffer.alloc(15);
    const tail = Buffer.alloc(2);
    fs.readSync(fd, head, 0, head.length, 0);
    fs.readSync(fd, tail, 0, tail.length, size - tail.length);
    fs.closeSync(fd);
    assert.equal(head.toString(), '[{"custom_id":"');
    assert.equal(tail.toString(), '}]');
    assert.ok(size <= 200000000);
    total += size;
  }
  assert.ok(total > STRING_LIMIT, `${total} bytes`);
  const manifest = fs.readFileSync(path.join(dir, 'requests.manifest.jsonl'), 'utf8').trim().split('\n');
  const batches = manifest.slice(1).map((l) => JSON.parse(l).batch);
  assert.equal(batches.length, LEVELS);
  assert.deepEqual([...new Set(batches)], names);
  assert.match(r.stderr, new RegExp(`^Wrote ${LEVELS} requests \\(${total} bytes, `));
});

test('a batch of many pieces and a manifest of many slices are written in order; a failed write rejects', async (t) => {
  const { writeBatch, writeManifest, WriteProgress } = require('../bin/cli/request_files.js');
  // 3000 chunks of about 1 KB of request each: a batch of several pieces, a manifest of several slices.
  const body = Array.from({ length: 100 }, (_, k) => `def f${k}(x):\n    return x + ${'1'.repeat(900)}\n`).join('\n');
  const repo = makeDir(Object.fromEntries(Array.from({ length: 30 }, (_, f) => [`m${f}.py`, body])));
  const set = new Analyser('{}').planRequests(repo);
  const { pieces } = set.batches()[0];
  assert.ok(pieces >= 3 && set.requestCount === 3000, `${pieces} pieces, ${set.requestCount} requests`);
  const dir = makeDir();
  const file = path.join(dir, 'requests.json');
  const reports = [];
  const progress = new WriteProgress({ onProgress: (p) => reports.push(p) }, set);
  const fd = fs.openSync(file, 'w');
  const written = await writeBatch(set, 0, fd, progress);
  fs.closeSync(fd);
  const made = Array.from({ length: pieces }, (_, p) => set.batchPiece(0, p));
  const expected = Buffer.concat(made);
  assert.equal(written, expected.length);
  assert.ok(fs.readFileSync(file).equals(expected));
  // The first report at zero, then one per piece written, the last at the totals.
  let sum = 0;
  assert.deepEqual(reports.map((r) => r.bytesDone), [0, ...made.map((piece) => (sum += piece.length))]);
  assert.deepEqual(reports.map((r) => r.filesDone), [...Array(pieces).fill(0), 3000]);

  const manifest = path.join(dir, 'requests.manifest.jsonl');
  await writeManifest(set, manifest, { config: {}, repo, paths: [file] });
  require('../bin/cli/atomic_files.js').commit();
  const lines = fs.readFileSync(manifest, 'utf8');
  const header = lines.slice(0, lines.indexOf('\n') + 1);
  assert.equal(JSON.parse(header).root, path.resolve(repo));
  assert.equal(lines.slice(header.length), set.manifestLines(0, set.requestCount, ['requests.json']));

  // A device that takes no byte: the write fails and the call rejects with its error, nothing left running.
  if (!fs.existsSync('/dev/full')) return t.skip('no /dev/full here');
  const full = fs.openSync('/dev/full', 'w');
  t.after(() => fs.closeSync(full));
  await assert.rejects(writeBatch(set, 0, full, new WriteProgress({}, set)), { code: 'ENOSPC', syscall: 'write' });
});
