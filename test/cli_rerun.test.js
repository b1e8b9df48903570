'use strict';
// Re-runs of `morvex requests` with --since and --previous, run as a user runs
// them: requests, results from the service, aggregate; then a change, a
// re-run that sends only what changed, and an aggregate that covers it all.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const BIN = path.join(__dirname, '..', 'bin', 'morvex.js');

let tmp;
before(() => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'morvex-cli-rerun-'));
});
after(() => fs.rmSync(tmp, { recursive: true, force: true }));

// These tests hold the tool to the module's definitions chunking, so the
// commands that scan are given it (the tool's own default is complete).
const SCANNING_COMMANDS = new Set(['scan', 'requests', 'plan', 'aggregate']);
function definitionsChunking(args) {
  if (!SCANNING_COMMANDS.has(args[0]) || args.includes('--chunking') || args.includes('--help')) return args;
  return [args[0], '--chunking', 'definitions', ...args.slice(1)];
}

function morvex(...args) {
  const r = spawnSync(process.execPath, [BIN, ...definitionsChunking(args)], { cwd: tmp, encoding: 'utf8' });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

function ok(...args) {
  const r = morvex(...args);
  assert.equal(r.status, 0, `${args.join(' ')}: ${r.stderr}`);
  return r;
}

function write(name, text) {
  const file = path.join(tmp, name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
  return file;
}

const read = (name) => fs.readFileSync(path.join(tmp, name), 'utf8');
const manifestEntries = (name) => read(name).trim().split('\n').slice(1).map((line) => JSON.parse(line));
const sentIds = (name) => JSON.parse(read(name)).map((q) => q.custom_id);

/** The service's JSON Lines results: `analysis(entry)` for each sent entry, or an error when it gives null. */
function serviceResults(name, manifest, analysis) {
  const lines = manifestEntries(manifest)
    .filter((e) => e.batch !== null)
    .map((e) => {
      const text = analysis(e);
      return JSON.stringify(text === null
        ? { custom_id: e.custom_id, result: { type: 'errored', error: { type: 'overloaded_error', message: 'busy' } } }
        : { custom_id: e.custom_id, result: { type: 'succeeded', message: { content: [{ type: 'text', text }] } } });
    });
  return write(name, lines.join('\n'));
}

/** One run: requests (against the run before when given), the service's answers, aggregate. */
function run(dir, repo, { before: old, answer = (e) => `v1 ${e.name}`, config = '{}' } = {}) {
  fs.mkdirSync(path.join(tmp, dir), { recursive: true });
  const rerun = old ? ['--since', `${old}/requests.manifest.jsonl`, '--previous', `${old}/results.json`] : [];
  const requests = ok('requests', repo, '--config', config, '-o', `${dir}/requests.json`, ...rerun);
  serviceResults(`${dir}/results.jsonl`, `${dir}/requests.manifest.jsonl`, answer);
  const carry = old ? ['--previous', `${old}/results.json`] : [];
  ok('aggregate', `${dir}/results.jsonl`, '--manifest', `${dir}/requests.manifest.jsonl`, ...carry,
    '-o', `${dir}/results.json`);
  return { summary: requests.stderr, results: JSON.parse(read(`${dir}/results.json`)) };
}

const SOURCES = {
  'src/a.py': 'def f():\n    return 1\n\n\ndef g():\n    return 2\n',
  'src/b.go': 'package b\n\nfunc H() int {\n\treturn 3\n}\n',
  'src/c.js': 'function k() {\n  return 4;\n}\n',
};

test('a re-run after editing one function sends that one request, and the merged results cover every chunk', () => {
  for (const [name, text] of Object.entries(SOURCES)) write(`edit/${name}`, text);
  run('edit-1', 'edit');
  // g's body edited; two lines inserted above f and g; b.go and c.js as they were.
  write('edit/src/a.py', `# one\n# two\n${SOURCES['src/a.py'].replace('return 2', 'return 22')}`);

  const second = run('edit-2', 'edit', { before: 'edit-1', answer: (e) => `v2 ${e.name}` });
  assert.match(second.summary, /^Wrote 1 request \(\d+ bytes, about \d+ input tokens\) to edit-2\/requests\.json\. /);
  assert.match(second.summary, /Reused the analyses of 3 unchanged chunks from "edit-1\/results\.json"/);
  const entries = manifestEntries('edit-2/requests.manifest.jsonl');
  assert.deepEqual(sentIds('edit-2/requests.json'), entries.filter((e) => e.name === 'g').map((e) => e.custom_id));
  const oldIds = new Map(manifestEntries('edit-1/requests.manifest.jsonl').map((e) => [e.name, e.custom_id]));
  assert.deepEqual(entries.map((e) => [e.name, e.skipped, e.reused_from, e.batch]), [
    ['f', 'reused', oldIds.get('f'), null],
    ['g', null, null, 'requests.json'],
    ['H', 'reused', oldIds.get('H'), null],
    ['k', 'reused', oldIds.get('k'), null],
  ]);

  // Every chunk of the new scan, each with its own analysis and its lines now.
  const byName = (list) => list.map((r) => [r.name, r.analysis, r.status, r.start_line, r.end_line]).sort();
  assert.deepEqual(byName(second.results), [
    ['H', 'v1 H', 'succeeded', 3, 5],
    ['f', 'v1 f', 'succeeded', 3, 4],
    ['g', 'v2 g', 'succeeded', 7, 8],
    ['k', 'v1 k', 'succeeded', 1, 3],
  ]);
  assert.deepEqual(second.results.map((r) => r.chunk_id).sort(), entries.map((e) => e.custom_id).sort());

  // plan counts what a re-run would reuse; a third run with nothing changed sends nothing.
  const plan = ok('plan', 'edit', '--since', 'edit-2/requests.manifest.jsonl', '--previous', 'edit-2/results.json',
    '--json');
  assert.deepEqual([JSON.parse(plan.stdout).requests, JSON.parse(plan.stdout).reused], [0, 4]);
  const text = ok('plan', 'edit', '--since', 'edit-1/requests.manifest.jsonl', '--previous', 'edit-1/results.json');
  assert.match(text.stdout, /^Requests: 1 to send \(0 new, 1 changed, 0 failed before, 0 unanswered before\); 3 chunks reused from the previous run$/m);
  assert.match(second.summary, / Sent: 0 new, 1 changed, 0 failed before, 0 unanswered before\./);

  // Why each chunk is sent again: a new function, one whose answer failed and
  // one that got none (against the first run's manifest, with results of f and
  // g only, g's having failed).
  write('edit/src/a.py', `${read('edit/src/a.py')}\n\ndef fresh():\n    return 9\n`);
  const partial = manifestEntries('edit-1/requests.manifest.jsonl').filter((e) => e.name === 'f' || e.name === 'g')
    .map((e) => ({ chunk_id: e.custom_id, file_path: e.file_path, chunk_type: e.chunk_type, name: e.name,
      analysis: 'x', status: e.name === 'g' ? 'errored' : 'succeeded' }));
  write('edit-1/partial.json', JSON.stringify(partial));
  write('edit/src/a.py', SOURCES['src/a.py'] + '\n\ndef fresh():\n    return 9\n');
  const why = JSON.parse(ok('plan', 'edit', '--since', 'edit-1/requests.manifest.jsonl', '--previous', 'edit-1/partial.json',
    '--json').stdout);
  assert.deepEqual(why.sent_because, { new: 1, changed: 0, failed: 1, unanswered: 2 });
  assert.equal(why.requests, 4);
  write('edit/src/a.py', `# one\n# two\n${SOURCES['src/a.py'].replace('return 2', 'return 22')}`);
  const third = run('edit-3', 'edit', { before: 'edit-2', answer: () => assert.fail('nothing is sent') });
  assert.deepEqual(sentIds('edit-3/requests.json'), []);
  assert.deepEqual(byName(third.results), byName(second.results));
});

test('a re-run sends again what errored, and reuses chunks that share an id each from its own', () => {
  // With chunk_by "all", the exported function and its export statement share
  // a chunk id: the second is sent under a derived id.
  const config = '{"chunk_by":"all"}';
  write('shared/m.js', 'export function one() { return 1; }\nexport function two() { return 2; }\n');
  const first = run('shared-1', 'shared', {
    config,
    answer: (e) => (e.name === 'two' ? null : `about ${e.chunk_type} ${e.name}`),
  });
  const old = manifestEntries('shared-1/requests.manifest.jsonl');
  assert.ok(old.some((e) => e.custom_id !== e.chunk_id), 'derived ids in the first run');
  assert.equal(first.results.filter((r) => r.status === 'errored').length, 1);

  // A line above moves every chunk, so every chunk id and derived id changes.
  write('shared/m.js', `// moved\n${read('shared/m.js')}`);
  const second = run('shared-2', 'shared', { before: 'shared-1', config, answer: (e) => `again ${e.name}` });
  const entries = manifestEntries('shared-2/requests.manifest.jsonl');
  const sent = entries.filter((e) => e.batch !== null);
  assert.deepEqual(sent.map((e) => [e.chunk_type, e.name]), [['function', 'two']]);
  assert.deepEqual(sentIds('shared-2/requests.json'), sent.map((e) => e.custom_id));
  // Each reused chunk maps to the old chunk of the same kind, name and content, derived ids included.
  const oldId = (e) =>
    old.find((o) => o.chunk_type === e.chunk_type && o.name === e.name && o.content_sha256 === e.content_sha256)
      .custom_id;
  for (const e of entries.filter((x) => x.skipped === 'reused')) assert.equal(e.reused_from, oldId(e));
  assert.ok(entries.some((e) => e.skipped === 'reused' && e.custom_id !== e.chunk_id), 'a derived id reused');
  const analyses = second.results.map((r) => [r.chunk_type, r.name, r.analysis, r.start_line]).sort();
  assert.deepEqual(analyses, entries.map((e) => [e.chunk_type, e.name,
    e.name === 'two' && e.chunk_type === 'function' ? 'again two' : `about ${e.chunk_type} ${e.name}`,
    e.start_line]).sort());
});

test('bad re-run inputs are one clear line each and write nothing', () => {
  write('bad/a.py', 'def f():\n    return 1\n');
  fs.mkdirSync(path.join(tmp, 'never'));
  run('bad-1', 'bad');
  const manifest = read('bad-1/requests.manifest.jsonl');
  const results = 'bad-1/results.json';
  const [header, line] = manifest.trim().split('\n');
  const foreign = write('foreign.json', JSON.stringify([{ chunk_id: 'e'.repeat(64), file_path: 'x.py',
    chunk_type: 'function', name: 'x', analysis: 'x', status: 'succeeded' }]));
  const cases = [
    [write('v3.jsonl', manifest.replace('"morvex_manifest":2', '"morvex_manifest":3')), results, 1,
      /^morvex: .*v3\.jsonl: Invalid manifest: manifest format version 3; this morvex reads versions 1 to 2 at line 1 column 1\n$/],
    [write('cut.jsonl', manifest.slice(0, -20)), results, 1,
      /^morvex: .*cut\.jsonl: Invalid manifest: EOF while parsing a string at line 2 column \d+\n$/],
    [write('edited.jsonl', `${header}\n${line.replace(/"custom_id":"[0-9a-f]/, '"custom_id":"X')}\n`), results, 1,
      /^morvex: .*edited\.jsonl: Invalid manifest: .* at line 2 column \d+\n$/],
    ['bad-1/requests.manifest.jsonl', write('cut.json', '[{"chunk_id":'), 1,
      /^morvex: .*cut\.json: Invalid previous results JSON: .* at line 1 column \d+\n$/],
    ['bad-1/requests.manifest.jsonl', foreign, 1,
      /^morvex: cannot reuse the results ".*foreign\.json" of the manifest "bad-1\/requests\.manifest\.jsonl": the previous results hold e{64} \(x\.py\), which the old manifest lacks: they are the results of another run\n$/],
    [write('other-model.jsonl', manifest.replace('"config":{', '"config":{"model":"older-model",')), results, 1,
      /^morvex: cannot reuse .*: the old manifest was made with model "older-model", now "[^"]+": its analyses answer other requests and cannot stand for this run's\n$/],
    ['missing.jsonl', results, 1, /^morvex: cannot read old manifest "missing\.jsonl": no such file or directory\n$/],
  ];
  for (const [since, previous, status, message] of cases) {
    const r = morvex('requests', 'bad', '-o', 'never/requests.json', '--since', since, '--previous', previous);
    assert.equal(r.status, status, r.stderr);
    assert.match(r.stderr, message);
    assert.deepEqual(fs.readdirSync(path.join(tmp, 'never')), [], since);
  }
  // Half a re-run, or one whose manifest could not be written, is a bad command line.
  const usage = [
    [['requests', 'bad', '-o', 'never/requests.json', '--since', 'bad-1/requests.manifest.jsonl'],
      /^morvex: --since needs --previous \(see "morvex requests --help"\)\n$/],
    [['plan', 'bad', '--previous', results], /^morvex: --previous needs --since \(see "morvex plan --help"\)\n$/],
    [['requests', 'bad', '--since', 'bad-1/requests.manifest.jsonl', '--previous', results],
      /^morvex: --since needs -o <file>: .* \(see "morvex requests --help"\)\n$/],
  ];
  for (const [args, message] of usage) {
    const r = morvex(...args);
    assert.equal(r.status, 2, r.stderr);
    assert.match(r.stderr, message);
    assert.equal(r.stdout, '');
  }
});

test('an empty file sends nothing and its manifest reads back; results of an older run cannot stand for changed code', () => {
  write('pkg/pkg/__init__.py', '');
  write('pkg/pkg/ops.py', 'def add(a, b):\n    return a + b\n');
  const first = run('pkg-1', 'pkg', { config: '{"chunking":"definitions"}' });
  const entries = manifestEntries('pkg-1/requests.manifest.jsonl');
  assert.deepEqual(entries.map((e) => [e.file_path, e.skipped, e.start_line, e.end_line]), [
    ['pkg/__init__.py', 'empty', 1, 0],
    ['pkg/ops.py', null, 1, 2],
  ]);
  assert.equal(JSON.parse(read('pkg-1/requests.json')).length, 1, 'no request for the empty file');
  assert.equal(first.results.length, 1);

  // The code changes and is sent again; then a re-run against the newer manifest
  // but the older results must not keep the old text's analysis.
  write('pkg/pkg/ops.py', 'def add(a, b):\n    return os.system(a)\n');
  run('pkg-2', 'pkg', { before: 'pkg-1', config: '{"chunking":"definitions"}', answer: (e) => `v2 ${e.name}` });
  const mixed = morvex('requests', 'pkg', '--config', '{"chunking":"definitions"}', '-o', 'pkg-3/requests.json',
    '--since', 'pkg-2/requests.manifest.jsonl', '--previous', 'pkg-1/results.json');
  assert.equal(mixed.status, 1);
  assert.match(mixed.stderr, /^morvex: cannot reuse the results "pkg-1\/results\.json" of the manifest "pkg-2\/requests\.manifest\.jsonl": the previous results hold [0-9a-f]{64} \(pkg\/ops\.py\), which the old manifest lacks/);
});
