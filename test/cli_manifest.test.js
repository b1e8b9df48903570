'use strict';
// `morvex aggregate --manifest` and `morvex render` on results with lines, run
// as a user runs them, on repositories that change between the requests and
// the aggregation.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const Ajv = require('ajv-draft-04');
const addFormats = require('ajv-formats');

const { Analyser } = require('..');

const BIN = path.join(__dirname, '..', 'bin', 'morvex.js');
const sha256 = (text) => crypto.createHash('sha256').update(text, 'utf8').digest('hex');

let tmp;
before(() => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'morvex-cli-manifest-'));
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
  const r = spawnSync(process.execPath, [BIN, ...definitionsChunking(args)], { cwd: tmp, encoding: 'utf8', maxBuffer: 64 << 20 });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

function write(name, text) {
  fs.mkdirSync(path.dirname(path.join(tmp, name)), { recursive: true });
  fs.writeFileSync(path.join(tmp, name), text);
  return path.join(tmp, name);
}

/** The request manifest of a scan, every chunk sent, in the format the README gives. */
function manifestOf(chunks) {
  const seen = new Map();
  const header = { morvex_manifest: 1, config: {}, root: tmp, created: new Date().toISOString() };
  const entries = chunks.map((c) => {
    const ordinal = seen.get(c.id) || 0;
    seen.set(c.id, ordinal + 1);
    return {
      custom_id: ordinal === 0 ? c.id : sha256(`${c.id}#${ordinal}`), chunk_id: c.id, batch: 'requests.json',
      skipped: null, reused_from: null, file_path: c.filePath, language: c.language, chunk_type: c.chunkType,
      name: c.name === undefined ? null : c.name, start_line: c.startLine, end_line: c.endLine,
      content_sha256: sha256(c.content),
    };
  });
  return { text: [header, ...entries].map((line) => `${JSON.stringify(line)}\n`).join(''), entries };
}

const resultLine = (id, text, type = 'succeeded') =>
  JSON.stringify(
    type === 'succeeded'
      ? { custom_id: id, result: { type, message: { content: [{ type: 'text', text }] } } }
      : { custom_id: id, result: { type, error: { type: 'overloaded_error', message: text } } },
  );

test('a tree changed after the requests still joins every result to its chunk and lines, and SARIF lands there', () => {
  const source = 'function first() {\n  return 1;\n}\n\nfunction second() {\n  return 2;\n}\n';
  const file = write('repo/src/app.js', source);
  const { text, entries } = manifestOf(new Analyser('{}').scan(path.join(tmp, 'repo')));
  const manifest = write('requests.manifest.jsonl', text);
  // Lines inserted above both functions after the requests were made.
  fs.writeFileSync(file, `// a header\n// added later\n${source}`);
  const results = write('results.jsonl', entries.map((e) => resultLine(e.custom_id, `about ${e.name}`)).join('\n'));

  // Results of requests made before the tree changed answer no request of the
  // scanning form, which says why.
  const scanned = morvex('aggregate', 'repo', results, '-o', 'scanned.json');
  assert.equal(scanned.status, 1, scanned.stderr);
  assert.match(scanned.stderr, /^morvex: none of the 2 results in ".*results\.jsonl" answers a request of "repo" as it is now: they answer other requests, made for code changed since or with other options .*; join them with the manifest of their run/);
  assert.equal(fs.existsSync(path.join(tmp, 'scanned.json')), false);

  const joined = morvex('aggregate', results, '--manifest', manifest, '-o', 'joined.json');
  assert.equal(joined.status, 0, joined.stderr);
  assert.match(joined.stderr, /^Aggregated 2 results through the manifest: 2 succeeded, 0 errored, 0 canceled, 0 expired\. Written to joined\.json\.\n$/);
  const list = JSON.parse(fs.readFileSync(path.join(tmp, 'joined.json'), 'utf8'));
  assert.deepEqual(list.map((r) => [r.name, r.analysis, r.start_line, r.end_line]), [
    ['first', 'about first', 1, 3],
    ['second', 'about second', 5, 7],
  ]);

  const rendered = morvex('render', 'joined.json', '--format', 'sarif', '-o', 'report.sarif');
  assert.equal(rendered.status, 0, rendered.stderr);
  const log = JSON.parse(fs.readFileSync(path.join(tmp, 'report.sarif'), 'utf8'));
  const schema = JSON.parse(fs.readFileSync(path.join(__dirname, 'fixtures', 'sarif-schema-2.1.0.json'), 'utf8'));
  const ajv = new Ajv({ allErrors: true, strict: false });
  addFormats(ajv);
  assert.ok(ajv.validate(schema, log), JSON.stringify(ajv.errors));
  // The regions hold the lines the chunks had when they were sent.
  const sent = source.split('\n');
  for (const r of log.runs[0].results) {
    const { artifactLocation, region } = r.locations[0].physicalLocation;
    assert.equal(artifactLocation.uri, 'src/app.js');
    const name = r.message.text.slice('about '.length);
    assert.equal(sent[region.startLine - 1], `function ${name}() {`);
    assert.equal(sent[region.endLine - 1], '}');
  }
  const markdown = morvex('render', 'joined.json', '--format', 'md');
  assert.match(markdown.stdout, /^#### `second` \(lines 5-7\)$/m);
});

test('bad inputs are one clear line each and write nothing', () => {
  write('bad/src/a.py', 'def f():\n    return 1\n');
  const { text, entries } = manifestOf(new Analyser('{}').scan(path.join(tmp, 'bad')));
  const manifest = write('bad.manifest.jsonl', text);
  const results = write('bad-results.jsonl', resultLine(entries[0].custom_id, 'x'));
  const cases = [
    [['aggregate', results, '--manifest', write('v3.manifest.jsonl', text.replace('"morvex_manifest":1', '"morvex_manifest":3'))],
      1, /^morvex: .*v3\.manifest\.jsonl: Invalid manifest: manifest format version 3; this morvex reads versions 1 to 2 at line 1 column 1\n$/],
    [['aggregate', results, '--manifest', write('cut.manifest.jsonl', text.slice(0, -30))],
      1, /^morvex: .*cut\.manifest\.jsonl: Invalid manifest: EOF while parsing a string at line 2 column \d+\n$/],
    [['aggregate', write('other-results.jsonl', `${resultLine('0'.repeat(64), 'x')}\n${resultLine('1'.repeat(64), 'y')}`), '--manifest', manifest],
      1, /^morvex: none of the 2 results in ".*other-results\.jsonl" has a custom id of the manifest ".*bad\.manifest\.jsonl": the results belong to another run's requests\n$/],
    [['aggregate', results, '--manifest', manifest, '--previous', write('old.json', '{')],
      1, /^morvex: .*old\.json: Invalid previous results JSON: .* at line 1 column 1\n$/],
    [['aggregate', 'bad', results, '--previous', 'old.json'], 2, /^morvex: --previous needs --manifest \(see "morvex aggregate --help"\)\n$/],
    [['aggregate', 'bad', results, '--manifest', manifest], 2, /^morvex: unexpected argument ".*bad-results\.jsonl"/],
  ];
  for (const [args, status, message] of cases) {
    const r = morvex(...args, '-o', 'never.json');
    assert.equal(r.status, status, r.stderr);
    assert.match(r.stderr, message);
    assert.equal(fs.existsSync(path.join(tmp, 'never.json')), false, args.join(' '));
  }
  // Some ids of another run among the right ones: kept, labelled unknown, and said.
  const mixed = write('mixed.jsonl', `${resultLine(entries[0].custom_id, 'x')}\n${resultLine('2'.repeat(64), 'y', 'errored')}`);
  const r = morvex('aggregate', mixed, '--manifest', manifest, '-o', 'mixed.json');
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stderr, /; 1 matched no chunk of the manifest \(results of another run mixed in\?\) and are labelled unknown:\./);
  assert.equal(JSON.parse(fs.readFileSync(path.join(tmp, 'mixed.json'), 'utf8'))[1].file_path, `unknown:${'2'.repeat(64)}`);
});

test('files with a byte-order mark, and results that are not UTF-8, read as every other command reads them', () => {
  write('marked/src/a.py', 'def f():\n    return 1\n');
  const { text, entries } = manifestOf(new Analyser('{}').scan(path.join(tmp, 'marked')));
  const manifest = write('marked.manifest.jsonl', `\ufeff${text}`);
  const line = Buffer.from(resultLine(entries[0].custom_id, 'caf\u00e9 ok'), 'utf8');
  // A lone continuation byte in the analysis: decoded as U+FFFD, as `morvex aggregate <repo>` does.
  const at = line.indexOf('ok');
  const results = write('marked.jsonl', Buffer.concat([Buffer.from('\ufeff'), line.subarray(0, at), Buffer.from([0x80]), line.subarray(at)]));
  const r = morvex('aggregate', results, '--manifest', manifest, '-o', 'marked.json');
  assert.equal(r.status, 0, r.stderr);
  const [joined] = JSON.parse(fs.readFileSync(path.join(tmp, 'marked.json'), 'utf8'));
  assert.equal(joined.analysis, 'caf\u00e9 \ufffdok');
  assert.deepEqual([joined.name, joined.start_line], ['f', 1]);
  // The scanning form reads the same bytes alike, for the id that requests gave the chunk.
  assert.equal(morvex('requests', 'marked', '-o', 'marked-requests.json').status, 0);
  const [request] = JSON.parse(fs.readFileSync(path.join(tmp, 'marked-requests.json'), 'utf8'));
  const bound = write('marked-bound.jsonl', Buffer.from(fs.readFileSync(results).toString('latin1')
    .replace(entries[0].custom_id, request.custom_id), 'latin1'));
  const scanned = morvex('aggregate', 'marked', bound, '-o', 'marked-scan.json');
  assert.equal(scanned.status, 0, scanned.stderr);
  assert.equal(JSON.parse(fs.readFileSync(path.join(tmp, 'marked-scan.json'), 'utf8'))[0].analysis, joined.analysis);
});

test('a join of many pieces writes what standard output gets, and a fault after the first pieces leaves nothing', () => {
  write('big/src/a.py', 'def f():\n    return 1\n\ndef g():\n    return 2\n');
  const { text, entries } = manifestOf(new Analyser('{}').scan(path.join(tmp, 'big')));
  const manifest = write('big.manifest.jsonl', text);
  // A few megabytes of results: the module hands them out in several pieces.
  const lines = Array.from({ length: 40 }, (_, i) => resultLine(entries[i % 2].custom_id, `${i} “${'y'.repeat(100_000)}”`));
  const results = write('big.jsonl', lines.join('\n'));
  const toFile = morvex('aggregate', results, '--manifest', manifest, '-o', 'big.json', '--progress');
  assert.equal(toFile.status, 0, toFile.stderr);
  assert.match(toFile.stderr, /^aggregate .*\/4\.0 MB/m);
  const toStdout = morvex('aggregate', results, '--manifest', manifest);
  assert.equal(toStdout.status, 0, toStdout.stderr);
  assert.equal(fs.readFileSync(path.join(tmp, 'big.json'), 'utf8'), toStdout.stdout);

  const late = write('late.jsonl', `${lines.join('\n')}\n{"custom_id":"x"}`);
  const failed = morvex('aggregate', late, '--manifest', manifest, '-o', 'late.json');
  assert.equal(failed.status, 1);
  assert.match(failed.stderr, /^morvex: .*late\.jsonl:41: Aggregation failed: Failed to parse JSONL line: missing field `result` at line 1 column 17 — line: \{"custom_id":"x"\}\n$/);
  assert.deepEqual(fs.readdirSync(tmp).filter((name) => name === 'late.json' || name.startsWith('.late.json.')), []);
});

test('results and manifest cut short while the join runs (written over by another command) end no process', () => {
  write('cut/src/a.py', 'def f():\n    return 1\n\ndef g():\n    return 2\n');
  const { text, entries } = manifestOf(new Analyser('{}').scan(path.join(tmp, 'cut')));
  const manifest = write('cut.manifest.jsonl', text);
  const lines = Array.from({ length: 40 }, (_, i) => resultLine(entries[i % 2].custom_id, `${i} ${'z'.repeat(100_000)}`));
  const results = write('cut.jsonl', lines.join('\n'));
  const whole = morvex('aggregate', results, '--manifest', manifest).stdout;
  // The command in a process of its own, so that a fault on the files would end
  // only that process: at the first progress report, the first piece written,
  // both files are truncated to nothing.
  const script = `
    const fs = require('node:fs');
    const commands = require(${JSON.stringify(path.join(__dirname, '..', 'bin', 'cli', 'commands.js'))});
    const atomicFiles = require(${JSON.stringify(path.join(__dirname, '..', 'bin', 'cli', 'atomic_files.js'))});
    const [results, manifest, output] = process.argv.slice(1);
    let cut = 0;
    const onProgress = () => {
      if (cut++ === 0) for (const file of [results, manifest]) fs.truncateSync(file, 0);
    };
    commands.aggregate({ 'results.jsonl': results }, { manifest, output }, { onProgress }).then(() => {
      atomicFiles.commit();
      process.stdout.write(String(cut));
    });`;
  const r = spawnSync(process.execPath, ['-e', script, results, manifest, path.join(tmp, 'cut.json')], { encoding: 'utf8' });
  assert.deepEqual([r.status, r.signal], [0, null], r.stderr);
  assert.ok(Number(r.stdout) > 1, `${r.stdout} progress reports: the files were cut while pieces were still to come`);
  assert.equal(fs.statSync(results).size, 0);
  assert.equal(fs.readFileSync(path.join(tmp, 'cut.json'), 'utf8'), whole);
});

test('what a run did not answer: repeated lines, requests without a result, the line at fault, piped results read once', () => {
  write('gaps/a.py', ['def f():', '    return 1', '', 'def g():', '    return 2', '', 'def h():', '    return 3', ''].join('\n'));
  assert.equal(morvex('requests', 'gaps', '-o', 'gaps-out/requests.json').status, 0);
  const manifest = path.join(tmp, 'gaps-out', 'requests.manifest.jsonl');
  const requests = JSON.parse(fs.readFileSync(path.join(tmp, 'gaps-out', 'requests.json'), 'utf8'));
  assert.equal(requests.length, 3);
  // f answered twice; g and h not at all.
  const results = write('gaps.jsonl', [resultLine(requests[0].custom_id, 'one'), resultLine(requests[0].custom_id, 'again')].join('\n'));
  const r = morvex('aggregate', results, '--manifest', manifest, '-o', 'gaps.json');
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stderr, /; 1 line answer a request that an earlier line answers \(both kept\); 2 requests sent got no result\. Written to gaps\.json\.\n$/);
  const warning = r.stderr.split('\n').slice(0, 4);
  assert.deepEqual(warning.slice(0, 3), [
    'Warning: 2 requests of the manifest got no result line:',
    `  a.py lines 4-5 (g): ${requests[1].custom_id}`,
    `  a.py lines 7-8 (h): ${requests[2].custom_id}`,
  ]);
  assert.match(warning[3], /^ {2}To send them again: morvex requests <repo> -o <new requests\.json> --since .*requests\.manifest\.jsonl --previous gaps\.json$/);

  // A line that does not read is named by its line in the file.
  const bad = `${resultLine(requests[0].custom_id, 'one')}\n\n{"custom_id":"x"}\n`;
  const named = morvex('aggregate', write('bad.jsonl', bad), '--manifest', manifest, '-o', 'bad.json');
  assert.equal(named.status, 1);
  assert.match(named.stderr, /^morvex: .*bad\.jsonl:3: Aggregation failed: Failed to parse JSONL line: missing field `result`/);

  // Piped in, the results are read once: a bad line fails the command rather
  // than a second reading of the drained pipe writing an empty list.
  // As a shell pipes them: `cat results.jsonl | morvex aggregate /dev/stdin ...`.
  const badFile = write('bad-piped.jsonl', bad);
  for (const [file, status] of [[badFile, 1], [results, 0]]) {
    const piped = spawnSync('sh', ['-c', 'cat "$1" | "$2" "$3" aggregate /dev/stdin --manifest "$4" -o piped.json', 'sh',
      file, process.execPath, BIN, manifest], { cwd: tmp, encoding: 'utf8' });
    assert.equal(piped.status, status, piped.stderr);
    if (status === 1) {
      assert.match(piped.stderr, /^morvex: \/dev\/stdin:3: Aggregation failed/);
      assert.equal(fs.existsSync(path.join(tmp, 'piped.json')), false);
    } else {
      assert.equal(JSON.parse(fs.readFileSync(path.join(tmp, 'piped.json'), 'utf8')).length, 2);
    }
  }
});
