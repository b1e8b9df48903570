'use strict';
// The secret check of the module: the `secrets` configuration member, the
// warnings on standard error, and what buildRequests sends under each policy.
// Each case runs in a child process so that its standard error can be read.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { Analyser } = require('..');
const { plantedRepo } = require('./fixtures/planted_secrets.js');
const { makeRepo } = require('./fixtures/repo.js');

const MODULE = path.resolve(__dirname, '..');

// Calls `method` of an Analyser made from `config` on `repo` in a child
// process: its result (JSON text, or the chunk list as JSON) and its standard error.
function run(config, method, repo, extra = '') {
  const script = `
    const { Analyser } = require(${JSON.stringify(MODULE)});
    const a = new Analyser(${JSON.stringify(JSON.stringify(config))});
    const out = a.${method}(${JSON.stringify(repo)}${extra});
    process.stdout.write(typeof out === 'string' ? out : JSON.stringify(out));`;
  const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 120000, maxBuffer: 1 << 28 });
  assert.equal(r.status, 0, r.stderr);
  return { out: r.stdout, stderr: r.stderr };
}

const warningsOf = (stderr) => stderr.split('\n').filter((l) => l.startsWith('Warning: secret: '));

test('the secrets member: "keep", "redact" or "skip", object form only', () => {
  for (const mode of ['keep', 'redact', 'skip']) assert.ok(new Analyser(JSON.stringify({ secrets: mode })));
  const bad = [
    ['{"secrets":"Redact"}', /^Invalid config JSON: unknown variant `Redact`, expected one of `keep`, `redact`, `skip` at line 1 column 19$/],
    ['{"secrets":null}', /^Invalid config JSON: invalid type: null, expected/],
    ['{"secrets":true}', /^Invalid config JSON: invalid type: boolean `true`, expected/],
    ['{"secrets":"keep","secrets":"keep"}', /^Invalid config JSON: duplicate field `secrets`/],
    ['[[],[],"f","m",1,"summarise",[],"o","redact"]', /^Invalid config JSON: invalid length 9, expected struct Config with at most 8 elements/],
  ];
  for (const [text, message] of bad) {
    assert.throws(() => new Analyser(text), (err) => message.test(err.message) && err.code === 'GenericFailure', text);
  }
});

test('redact: the requests hold none of the planted bytes, every finding is one warning without its value', (t) => {
  const { files, secrets } = plantedRepo();
  const repo = makeRepo(files, t);
  const plain = run({}, 'buildRequests', repo);
  const redacted = run({ secrets: 'redact' }, 'buildRequests', repo);

  // Without the member nothing changes: the same requests as ever, no warning.
  assert.deepEqual(warningsOf(plain.stderr), []);
  for (const s of secrets) assert.ok(plain.out.includes(s.value), `${s.rule} is sent without the member`);

  for (const s of secrets) assert.ok(!redacted.out.includes(s.value), `${s.rule} in ${s.file} must not be sent`);
  const before = JSON.parse(plain.out);
  const after = JSON.parse(redacted.out);
  assert.deepEqual(after.map((r) => r.custom_id), before.map((r) => r.custom_id));
  for (let i = 0; i < before.length; i++) {
    const lines = (r) => r.params.messages[0].content.split('\n').length;
    assert.equal(lines(after[i]), lines(before[i]), 'a redacted message keeps its lines');
    assert.equal(after[i].params.system, before[i].params.system);
  }
  const rules = new Set(secrets.map((s) => s.rule));
  for (const rule of rules) assert.ok(redacted.out.includes(`[REDACTED:${rule}]`), rule);

  // One warning per finding, in scan order (files sorted by path), each naming file, line and rule.
  const expected = [...new Map(secrets.map((s) => [`${s.file}:${s.line}: ${s.rule}`, s])).values()]
    .sort((a, b) => (a.file < b.file ? -1 : a.file > b.file ? 1 : a.line - b.line))
    .map((s) => `Warning: secret: ${s.file}:${s.line}: ${s.rule}`);
  const warnings = warningsOf(redacted.stderr);
  assert.deepEqual([...warnings].sort(), [...expected].sort());
  for (const s of secrets) assert.ok(!redacted.stderr.includes(s.value));
});

test('skip sends no request for a chunk that holds a secret; keep sends the text; both warn', (t) => {
  const { files, secrets } = plantedRepo();
  const repo = makeRepo(files, t);
  const all = JSON.parse(run({}, 'buildRequests', repo).out);
  const skipped = run({ secrets: 'skip' }, 'buildRequests', repo);
  const kept = run({ secrets: 'keep' }, 'buildRequests', repo);

  const sent = JSON.parse(skipped.out);
  for (const s of secrets) assert.ok(!skipped.out.includes(s.value), s.rule);
  const clean = all.filter((r) => !secrets.some((s) => r.params.messages[0].content.includes(s.value)));
  assert.deepEqual(sent, clean);
  assert.ok(sent.some((r) => r.params.messages[0].content.startsWith('File: src/clean.py')));

  assert.equal(kept.out, JSON.stringify(all));
  assert.equal(warningsOf(kept.stderr).length, warningsOf(skipped.stderr).length);
  assert.ok(warningsOf(kept.stderr).length > 0);
});

test('scan keeps the text and reports; aggregateResults does not check', (t) => {
  const { files } = plantedRepo();
  const repo = makeRepo(files, t);
  const plain = run({}, 'scan', repo);
  const scanned = run({ secrets: 'redact' }, 'scan', repo);
  assert.equal(scanned.out, plain.out);
  assert.ok(warningsOf(scanned.stderr).length > 0);
  const joined = run({ secrets: 'redact' }, 'aggregateResults', repo, ", ''");
  assert.equal(joined.out, '[]');
  assert.deepEqual(warningsOf(joined.stderr), []);
});

test('planRequests: the set names every finding without its value; skip keeps the chunk listed, in no batch', (t) => {
  const { files, secrets } = plantedRepo();
  const repo = makeRepo(files, t);
  const plan = (config) => {
    const script = `
      const { Analyser } = require(${JSON.stringify(MODULE)});
      const set = new Analyser(${JSON.stringify(JSON.stringify(config))}).planRequests(${JSON.stringify(repo)});
      const batches = set.batches().map((b, i) =>
        Buffer.concat(Array.from({ length: b.pieces }, (_, p) => set.batchPiece(i, p))).toString());
      process.stdout.write(JSON.stringify({ requests: set.requests(), findings: set.secretFindings(), batches }));`;
    const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 120000, maxBuffer: 1 << 28 });
    assert.equal(r.status, 0, r.stderr);
    return { ...JSON.parse(r.stdout), stderr: r.stderr };
  };
  const plain = plan({});
  const skipped = plan({ secrets: 'skip' });
  const redacted = plan({ secrets: 'redact' });

  assert.deepEqual(plain.findings, []);
  // One finding per warning line, in the same order, as {filePath, line, rule}.
  const asWarnings = (findings) => findings.map((f) => `Warning: secret: ${f.filePath}:${f.line}: ${f.rule}`);
  assert.deepEqual(asWarnings(skipped.findings), warningsOf(skipped.stderr));
  assert.deepEqual(redacted.findings, skipped.findings);
  for (const s of secrets) {
    assert.ok(skipped.findings.some((f) => f.filePath === s.file && f.line === s.line && f.rule === s.rule), s.rule);
  }
  const whole = JSON.stringify(skipped);
  for (const s of secrets) assert.ok(!whole.includes(s.value), `${s.rule} must not be in the skip plan`);

  // skip: the same chunks as without a check, those holding a secret left out and in no batch.
  assert.deepEqual(skipped.requests.map((r) => r.chunkId), plain.requests.map((r) => r.chunkId));
  const sent = JSON.parse(plain.batches[0]);
  const indexOf = new Map(plain.requests.map((r, i) => [r.customId, i]));
  const holding = new Set(sent.filter((r) => secrets.some((s) => r.params.messages[0].content.includes(s.value)))
    .map((r) => indexOf.get(r.custom_id)));
  assert.ok(holding.size >= secrets.length / 2);
  skipped.requests.forEach((r, i) => {
    assert.equal(r.leftOut, holding.has(i) ? 'secret' : null, `${r.filePath}:${r.startLine}`);
    assert.equal(r.batch === null, holding.has(i));
  });
  // Its digest is that of the redacted content, and its id that of the request
  // redact would send.
  const byId = new Map(redacted.requests.map((r) => [r.customId, r.contentSha256]));
  for (const r of skipped.requests) assert.equal(r.contentSha256, byId.get(r.customId));
  const changed = plain.requests.map((r, i) => i).filter((i) => plain.requests[i].contentSha256 !== skipped.requests[i].contentSha256);
  assert.deepEqual(new Set(changed), holding);
});

test('scanWithSecretFindings: the chunks of scan, and the findings its warnings name', (t) => {
  const { files } = plantedRepo();
  const repo = makeRepo(files, t);
  const plain = run({ secrets: 'keep' }, 'scan', repo);
  for (const method of ['scanWithSecretFindings', 'scanWithSecretFindingsAsync']) {
    const script = `
      const { Analyser } = require(${JSON.stringify(MODULE)});
      const a = new Analyser('{"secrets":"redact"}');
      Promise.resolve(a.${method}(${JSON.stringify(repo)})).then((r) => process.stdout.write(JSON.stringify(r)));`;
    const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 120000, maxBuffer: 1 << 28 });
    assert.equal(r.status, 0, r.stderr);
    const { chunks, secretFindings } = JSON.parse(r.stdout);
    assert.equal(JSON.stringify(chunks), plain.out, method);
    assert.deepEqual(secretFindings.map((f) => `Warning: secret: ${f.filePath}:${f.line}: ${f.rule}`), warningsOf(r.stderr));
    assert.ok(secretFindings.length > 0);
  }
  // Without the member: no check, no findings.
  assert.deepEqual(new Analyser('{}').scanWithSecretFindings(repo).secretFindings, []);
});

test('redact: a secret in a member\'s name or in a file\'s path leaves in no text of a request or the manifest', (t) => {
  const { randomText } = require('./fixtures/planted_secrets.js');
  const ALNUM = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';
  const inName = ['gh', 'p_', randomText(ALNUM, 36, 71)].join('');
  const inPath = ['gh', 'o_', randomText(ALNUM, 36, 72)].join('');
  const repo = makeRepo({
    'src/client.js': `const api = {\n  '${inName}'() {\n    return 1;\n  },\n};\n`,
    [`keys/${inPath}.py`]: 'x = 1\n',
    [`keys/${inPath}/util.py`]: 'def helper():\n    return 2\n',
  }, t);
  const script = `
    const { Analyser } = require(${JSON.stringify(MODULE)});
    const a = new Analyser(${JSON.stringify(JSON.stringify({ secrets: 'redact', chunk_by: 'all' }))});
    const set = a.planRequests(${JSON.stringify(repo)});
    const batches = set.batches().map((b, i) =>
      Buffer.concat(Array.from({ length: b.pieces }, (_, p) => set.batchPiece(i, p))).toString());
    const manifest = set.manifestLines(0, set.requests().length, set.batches().map((b, i) => "batch-" + i + ".json"));
    process.stdout.write(JSON.stringify({ built: a.buildRequests(${JSON.stringify(repo)}), batches, manifest,
      findings: set.secretFindings() }));`;
  const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 120000, maxBuffer: 1 << 28 });
  assert.equal(r.status, 0, r.stderr);
  for (const secret of [inName, inPath]) {
    assert.ok(!r.stdout.includes(secret), `${secret.slice(0, 4)}... left in a request or the manifest`);
    assert.ok(!r.stderr.includes(secret), `${secret.slice(0, 4)}... left in a warning`);
  }
  const out = JSON.parse(r.stdout);
  const marked = 'keys/[REDACTED:github-oauth-token]';
  const names = JSON.parse(out.batches[0]).map((q) => q.params.messages[0].content.split('\n').find((l) => l.startsWith('Name:') || l.startsWith('File:')));
  assert.ok(names.length >= 3, names.join('\n'));
  assert.ok(out.manifest.includes(`"file_path":"${marked}.py"`), out.manifest);
  assert.ok(out.manifest.includes(`"file_path":"${marked}/util.py"`), out.manifest);
  assert.ok(out.built.includes('[REDACTED:github-pat]'));
  assert.deepEqual(out.findings.map((f) => [f.filePath, f.line, f.rule]), [
    [`${marked}.py`, 0, 'github-oauth-token'],
    [`${marked}/util.py`, 0, 'github-oauth-token'],
    ['src/client.js', 2, 'github-pat'],
  ]);
});
