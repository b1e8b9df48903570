'use strict';
// The secret check of the command-line tool: `requests` redacts by default,
// --secrets and the configuration choose otherwise, `plan` lists the findings,
// `scan` keeps the text and counts them, and no planted secret reaches any
// file, summary or warning the tool writes unless it was asked to keep them.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { plantedRepo } = require('./fixtures/planted_secrets.js');

const BIN = path.join(__dirname, '..', 'bin', 'morvex.js');

let tmp;
let repo;
let secrets;
before(() => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'morvex-cli-secrets-'));
  const planted = plantedRepo();
  secrets = planted.secrets;
  repo = path.join(tmp, 'repo');
  for (const [name, text] of Object.entries(planted.files)) {
    fs.mkdirSync(path.dirname(path.join(repo, name)), { recursive: true });
    fs.writeFileSync(path.join(repo, name), text);
  }
});
after(() => fs.rmSync(tmp, { recursive: true, force: true }));

function morvex(...args) {
  const r = spawnSync(process.execPath, [BIN, ...args], { cwd: tmp, encoding: 'utf8', maxBuffer: 1 << 28 });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

let outs = 0;
/** A fresh, empty output folder. */
function outDir() {
  const dir = path.join(tmp, `out${++outs}`);
  fs.mkdirSync(dir);
  return dir;
}

/** Every file of `dir` as text, by name. */
function filesOf(dir) {
  return Object.fromEntries(fs.readdirSync(dir).map((name) => [name, fs.readFileSync(path.join(dir, name), 'utf8')]));
}

const manifestOf = (text) => text.trim().split('\n').map((line) => JSON.parse(line));
// A planted value as it appears inside a JSON string.
const inJson = (value) => JSON.stringify(value).slice(1, -1);
const warningsOf = (stderr) => stderr.split('\n').filter((l) => l.startsWith('Warning: secret: '));

/** Fails naming the rule and where, never the value, when any planted secret is in `text`. */
function assertNoSecret(text, where) {
  for (const s of secrets) {
    assert.ok(!text.includes(s.value) && !text.includes(inJson(s.value)), `${s.rule} (${s.file}) is in ${where}`);
  }
}

test('requests redacts by default: no planted byte in the requests, the manifest, the summary or the warnings', () => {
  const dir = outDir();
  const r = morvex('requests', repo, '--include-generated', '-o', path.join(dir, 'requests.json'));
  assert.equal(r.status, 0, r.stderr);
  const files = filesOf(dir);
  assert.deepEqual(Object.keys(files).sort(), ['requests.json', 'requests.manifest.jsonl']);
  for (const [name, text] of Object.entries(files)) assertNoSecret(text, name);
  assertNoSecret(r.stdout + r.stderr, 'the output of the command');

  const sent = JSON.parse(files['requests.json']);
  const messages = sent.map((q) => q.params.messages[0].content).join('\n');
  for (const rule of new Set(secrets.map((s) => s.rule))) assert.ok(messages.includes(`[REDACTED:${rule}]`), rule);
  const [header, ...entries] = manifestOf(files['requests.manifest.jsonl']);
  assert.equal(header.config.secrets, 'redact');
  assert.ok(entries.every((e) => e.skipped === null && e.batch === 'requests.json'));

  // One warning per finding, and a summary that counts them by rule and names the first places.
  for (const s of secrets) assert.ok(r.stderr.includes(`Warning: secret: ${s.file}:${s.line}: ${s.rule}\n`), s.rule);
  const summary = r.stderr.split('\n').find((l) => l.startsWith('Wrote '));
  const count = warningsOf(r.stderr).length;
  const files_ = new Set(secrets.map((s) => s.file)).size;
  assert.match(summary, new RegExp(` Redacted ${count} secrets \\([^)]*\\b1 stripe-live-key\\b[^)]*\\) in ${files_} files: ` +
    '[^ ,]+:\\d+, [^ ,]+:\\d+, [^ ,]+:\\d+ and \\d+ more places;'));

  // Without -o the requests go to standard output, redacted all the same.
  const plain = morvex('requests', repo, '--include-generated');
  assert.equal(plain.status, 0, plain.stderr);
  assertNoSecret(plain.stdout + plain.stderr, 'standard output');
  assert.equal(plain.stdout, files['requests.json']);

  // The manifest, with the policy in its configuration, is read back as any other.
  const entry = entries.find((e) => e.file_path === 'lib/pay.rb');
  const results = path.join(dir, 'results.jsonl');
  fs.writeFileSync(results, JSON.stringify({
    custom_id: entry.custom_id, result: { type: 'succeeded', message: { content: [{ type: 'text', text: 'ok' }] } },
  }));
  const joined = morvex('aggregate', results, '--manifest', path.join(dir, 'requests.manifest.jsonl'));
  assert.equal(joined.status, 0, joined.stderr);
  assert.equal(JSON.parse(joined.stdout)[0].file_path, 'lib/pay.rb');
});

test('--secrets skip: no request for a chunk that holds a secret, which the manifest lists as "secret"', () => {
  const dir = outDir();
  const r = morvex('requests', repo, '--include-generated', '--secrets', 'skip', '-o', path.join(dir, 'requests.json'));
  assert.equal(r.status, 0, r.stderr);
  const files = filesOf(dir);
  for (const [name, text] of Object.entries(files)) assertNoSecret(text, name);
  assertNoSecret(r.stderr, 'standard error');

  const sentIds = new Set(JSON.parse(files['requests.json']).map((q) => q.custom_id));
  const [header, ...entries] = manifestOf(files['requests.manifest.jsonl']);
  assert.equal(header.config.secrets, 'skip');
  const withheld = entries.filter((e) => e.skipped === 'secret');
  for (const e of entries) {
    assert.equal(e.batch === null, e.skipped === 'secret');
    assert.equal(sentIds.has(e.custom_id), e.skipped === null, `${e.file_path}:${e.start_line}`);
  }
  // Every file with a secret has a withheld chunk over the secret's line; the clean file has none.
  for (const s of secrets) {
    assert.ok(withheld.some((e) => e.file_path === s.file && e.start_line <= s.line && s.line <= e.end_line), s.rule);
  }
  assert.ok(entries.some((e) => e.file_path === 'src/clean.py' && e.skipped === null));
  assert.match(r.stderr, new RegExp(`wrote no request for the ${withheld.length} chunks holding them ` +
    '\\(the manifest lists them as "secret"\\)\\.\\n'));
});

test('--secrets keep sends the text as it is and says so', () => {
  const dir = outDir();
  const r = morvex('requests', repo, '--include-generated', '--secrets', 'keep', '-o', path.join(dir, 'requests.json'));
  assert.equal(r.status, 0, r.stderr);
  const text = fs.readFileSync(path.join(dir, 'requests.json'), 'utf8');
  for (const s of secrets) assert.ok(text.includes(inJson(s.value)), `${s.rule} is sent with keep`);
  assert.ok(!text.includes('[REDACTED:'));
  assert.match(r.stderr, /; kept in the requests as they are \(--secrets keep\)\.\n/);
  assertNoSecret(r.stderr, 'standard error');
});

test('the policy: --secrets wins over the configuration, which wins over the default', () => {
  const cases = [
    [[], 'redact'],
    [['--config', '{"secrets":"keep"}'], 'keep'],
    [['--config', '{"secrets":"keep"}', '--secrets', 'skip'], 'skip'],
    [['--config', '[[],[],"function","m",512,"summarise"]', '--secrets', 'keep'], 'keep'],
  ];
  for (const [args, mode] of cases) {
    const r = morvex('plan', repo, '--json', ...args);
    assert.equal(r.status, 0, r.stderr);
    assert.equal(JSON.parse(r.stdout).secrets.mode, mode, args.join(' '));
  }
  const bad = morvex('requests', repo, '--secrets', 'off');
  assert.equal(bad.status, 2);
  assert.match(bad.stderr, /--secrets must be keep, redact or skip, not "off"/);
  assert.equal(morvex('scan', repo, '--secrets', 'keep').status, 2);
});

test('plan lists every finding without its value, as text and as JSON', () => {
  const json = morvex('plan', repo, '--include-generated', '--json', '--secrets', 'skip');
  assert.equal(json.status, 0, json.stderr);
  assertNoSecret(json.stdout + json.stderr, 'the plan');
  const plan = JSON.parse(json.stdout);
  const expected = [...new Set(secrets.map((s) => `${s.file}:${s.line}:${s.rule}`))].sort();
  assert.deepEqual([...new Set(plan.secrets.findings.map((f) => `${f.file_path}:${f.line}:${f.rule}`))].sort(), expected);
  assert.equal(plan.secrets.found, plan.secrets.findings.length);
  assert.equal(plan.secrets.found, warningsOf(json.stderr).length);
  assert.equal(plan.secrets.by_rule['stripe-live-key'], 1);
  assert.equal(plan.secrets.chunks_left_out, plan.left_out.secret);
  assert.ok(plan.left_out.secret > 0);
  assert.equal(plan.requests + plan.left_out.secret, plan.chunks);

  const text = morvex('plan', repo, '--include-generated');
  assert.equal(text.status, 0, text.stderr);
  assertNoSecret(text.stdout + text.stderr, 'the plan');
  assert.match(text.stdout, /^Secrets: \d+ secrets \(.*\) in \d+ files: .*; redacted in the requests \(--secrets redact\)$/m);
  for (const f of plan.secrets.findings) assert.ok(text.stdout.includes(`\n  ${f.file_path}:${f.line}\t${f.rule}`));

  // Generated files are left out unread, so their secrets are neither found nor sent.
  const generated = JSON.parse(morvex('plan', repo, '--json').stdout);
  assert.ok(generated.secrets.findings.every((f) => f.file_path !== 'web/app.min.js'));
});

test('scan keeps the text, reports each finding and counts them; aggregate finds the requests as requests redacted them', () => {
  const dir = outDir();
  const r = morvex('scan', repo, '-o', path.join(dir, 'chunks.json'));
  assert.equal(r.status, 0, r.stderr);
  const text = fs.readFileSync(path.join(dir, 'chunks.json'), 'utf8');
  for (const s of secrets) assert.ok(text.includes(inJson(s.value)), `${s.rule} is kept by scan`);
  const count = warningsOf(r.stderr).length;
  assert.ok(count >= new Set(secrets.map((s) => `${s.file}:${s.line}`)).size);
  assert.match(r.stderr, new RegExp(`^Scanned .* Found ${count} secrets \\(.*\\) in \\d+ files: .*; the output keeps the text as it is\\.$`, 'm'));
  assertNoSecret(r.stderr, 'standard error');

  // The requests' ids are bound to their redacted messages: aggregate redacts
  // as requests did to find them, and every result lands on its chunk.
  const sent = morvex('requests', repo, '-o', path.join(dir, 'requests.json'));
  assert.equal(sent.status, 0, sent.stderr);
  const requests = JSON.parse(fs.readFileSync(path.join(dir, 'requests.json'), 'utf8'));
  const results = path.join(dir, 'results.jsonl');
  fs.writeFileSync(results, requests.map((q) => JSON.stringify({ custom_id: q.custom_id, result: { type: 'expired' } })).join('\n'));
  const joined = morvex('aggregate', repo, results);
  assert.equal(joined.status, 0, joined.stderr);
  const list = JSON.parse(joined.stdout);
  assert.equal(list.length, requests.length);
  assert.ok(list.every((r) => !r.file_path.startsWith('unknown:')));
  assertNoSecret(joined.stdout, 'the joined results');
  assertNoSecret(joined.stderr, 'standard error');
});
