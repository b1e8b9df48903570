'use strict';
// Results joined through a request manifest (aggregateWithManifest) and reports
// with lines (renderReport), from JavaScript. The manifests here are written by
// the test itself from scan(), following the format the README documents, so
// that the join is checked against the format rather than against our writer.
const { test, describe, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const Ajv = require('ajv-draft-04');
const addFormats = require('ajv-formats');

const { Analyser } = require('..');
const { makeRepo } = require('./fixtures/repo.js');
const { thrown } = require('./fixtures/thrown.js');

const analyser = new Analyser('{"chunk_by":"all"}');
const sha256 = (text) => crypto.createHash('sha256').update(text, 'utf8').digest('hex');

/** The manifest of a scan, every chunk sent to one batch file unless `skipped` says otherwise. */
function manifestOf(chunks, { skipped = () => null, header = {} } = {}) {
  const seen = new Map();
  const lines = [
    JSON.stringify({ morvex_manifest: 1, config: { chunk_by: 'all' }, root: '/repo', created: '2026-01-01T00:00:00Z', ...header }),
  ];
  const entries = chunks.map((c) => {
    const ordinal = seen.get(c.id) || 0;
    seen.set(c.id, ordinal + 1);
    const reason = skipped(c);
    const entry = {
      custom_id: ordinal === 0 ? c.id : sha256(`${c.id}#${ordinal}`),
      chunk_id: c.id,
      batch: reason ? null : 'requests.json',
      skipped: reason ? reason.skipped : null,
      reused_from: reason ? reason.reused_from || null : null,
      file_path: c.filePath,
      language: c.language,
      chunk_type: c.chunkType,
      name: c.name === undefined ? null : c.name,
      start_line: c.startLine,
      end_line: c.endLine,
      content_sha256: sha256(c.content),
    };
    lines.push(JSON.stringify(entry));
    return entry;
  });
  return { text: `${lines.join('\n')}\n`, entries };
}

const succeeded = (id, text) =>
  JSON.stringify({ custom_id: id, result: { type: 'succeeded', message: { content: [{ type: 'text', text }] } } });

// Two chunks start on line 1 of a.js (they share a chunk id), and b.py moves
// down by three lines before the results come back.
const FILES = {
  'a.js': 'export const f = () => 1, g = () => 2;\n',
  'b.py': 'def h():\n    return 1\n',
};

describe('aggregateWithManifest', () => {
  const root = makeRepo(FILES);
  const chunks = analyser.scan(root);
  const { text: manifest, entries } = manifestOf(chunks);
  fs.writeFileSync(path.join(root, 'b.py'), `# one\n# two\n# three\n${FILES['b.py']}`);

  test('joins every result to the chunk sent under its custom id, with its lines, whatever the tree became', () => {
    assert.ok(new Set(chunks.map((c) => c.id)).size < chunks.length, 'the fixture has chunks that share an id');
    const results = entries.map((e) => succeeded(e.custom_id, `about ${e.name} at ${e.start_line}`)).reverse();
    const joined = JSON.parse(analyser.aggregateWithManifest(manifest, results.join('\n')));
    assert.deepEqual(
      joined,
      [...entries].reverse().map((e) => ({
        chunk_id: e.custom_id,
        file_path: e.file_path,
        chunk_type: e.chunk_type,
        name: e.name,
        analysis: `about ${e.name} at ${e.start_line}`,
        status: 'succeeded',
        start_line: e.start_line,
        end_line: e.end_line,
        content_sha256: e.content_sha256,
      })),
    );
    // The scanning join has lost b.py's chunk, which moved, and joins shared ids to one chunk only.
    const scanned = JSON.parse(analyser.aggregateResults(root, results.join('\n')));
    assert.ok(scanned.some((r) => r.file_path.startsWith('unknown:')));
  });

  test('reads lines, statuses and errors exactly as aggregateResults does', () => {
    const other = '0'.repeat(64);
    const text = [
      `  ${succeeded(entries[0].custom_id, 'x')}  \r`,
      '',
      JSON.stringify({ custom_id: other, result: { type: 'errored', error: { type: 'E', message: 'busy' } } }),
      JSON.stringify({ custom_id: entries[1].custom_id, result: { type: 'pending' } }),
    ].join('\n');
    const viaManifest = JSON.parse(analyser.aggregateWithManifest(manifest, text));
    const viaScan = JSON.parse(analyser.aggregateResults(root, text));
    assert.deepEqual(viaManifest.map((r) => [r.analysis, r.status]), viaScan.map((r) => [r.analysis, r.status]));
    assert.deepEqual(viaManifest[1], {
      chunk_id: other, file_path: `unknown:${other}`, chunk_type: 'block', name: null,
      analysis: 'E: busy', status: 'errored', start_line: null, end_line: null,
    });
    const bad = '{"custom_id":"x"}';
    assert.equal(
      thrown(() => analyser.aggregateWithManifest(manifest, bad)).message,
      thrown(() => analyser.aggregateResults(root, bad)).message,
    );
  });

  test('a faulty manifest or previous results file is one error naming what is wrong', () => {
    const lines = manifest.split('\n');
    const cases = [
      [manifest.replace('"morvex_manifest":1', '"morvex_manifest":3'), undefined,
        /^Invalid manifest: manifest format version 3; this morvex reads versions 1 to 2 at line 1 column 1$/],
      [manifest.slice(0, manifest.length - 40), undefined, /^Invalid manifest: EOF while parsing a string at line \d+ column \d+$/],
      [[lines[0], lines[2], lines[1], ...lines.slice(3)].join('\n'), undefined,
        /^Invalid manifest: custom id [0-9a-f]{64} is not the id of chunk [0-9a-f]{64} \(number 1 of that id in scan order\) at line 2 column 1$/],
      [manifest, 'not json', /^Invalid previous results JSON: expected ident at line 1 column 2$/],
    ];
    for (const [text, previous, message] of cases) {
      const err = thrown(() => analyser.aggregateWithManifest(text, '', previous));
      assert.equal(err.code, 'GenericFailure');
      assert.match(err.message, message);
    }
    assert.equal(thrown(() => analyser.aggregateWithManifest(manifest, '', 5)).code, 'StringExpected');
    assert.equal(thrown(() => analyser.aggregateWithManifest.call({}, manifest, '')).message,
      'Failed to unwrap exclusive reference of `Analyser` type from napi value');
  });

  test('takes each text as the UTF-8 bytes of its file as well', () => {
    const results = entries.map((e) => succeeded(e.custom_id, `“${e.name}” ü 😀`)).join('\n');
    const previous = '[]';
    const fromText = analyser.aggregateWithManifest(manifest, results, previous);
    const bytes = (text) => Buffer.from(text, 'utf8');
    assert.equal(analyser.aggregateWithManifest(bytes(manifest), bytes(results), bytes(previous)), fromText);
    assert.equal(analyser.aggregateWithManifest(new Uint8Array(bytes(manifest)), results), fromText);
    // Bytes that are not UTF-8 are a fault of the text that holds them, never replaced silently.
    const at = results.indexOf('“');
    const broken = Buffer.concat([bytes(results.slice(0, at)), Buffer.from([0xff]), bytes(results.slice(at))]);
    assert.match(thrown(() => analyser.aggregateWithManifest(manifest, broken)).message,
      /^Aggregation failed: Failed to parse JSONL line: invalid unicode code point at line 1 column \d+/);
    assert.equal(thrown(() => analyser.aggregateWithManifest(new Uint16Array(4), results)).code, 'StringExpected');
  });

  test('carries the analyses of reused chunks over from the previous results, re-keyed', () => {
    const old = JSON.parse(analyser.aggregateWithManifest(manifest, entries.map((e) => succeeded(e.custom_id, `old ${e.name}`)).join('\n')));
    // A re-run that sends h only and reuses the other chunks' analyses.
    const moved = analyser.scan(root);
    const byFacts = new Map(entries.map((e) => [`${e.file_path}|${e.name}|${e.content_sha256}`, e]));
    const rerun = manifestOf(moved, {
      skipped: (c) => {
        const was = c.name !== 'h' && byFacts.get(`${c.filePath}|${c.name === undefined ? null : c.name}|${sha256(c.content)}`);
        return was ? { skipped: 'reused', reused_from: was.custom_id } : null;
      },
    });
    const sent = rerun.entries.filter((e) => e.skipped === null);
    assert.deepEqual(sent.map((e) => e.name), ['h']);
    const merged = JSON.parse(analyser.aggregateWithManifest(rerun.text, succeeded(sent[0].custom_id, 'new h'), JSON.stringify(old)));
    assert.equal(merged.length, rerun.entries.length);
    assert.deepEqual(merged[0], {
      chunk_id: sent[0].custom_id, file_path: 'b.py', chunk_type: 'function', name: 'h',
      analysis: 'new h', status: 'succeeded', start_line: 4, end_line: 5, content_sha256: sent[0].content_sha256,
    });
    for (const r of merged.slice(1)) {
      const entry = rerun.entries.find((e) => e.custom_id === r.chunk_id);
      assert.equal(r.analysis, `old ${entry.name}`);
      assert.deepEqual([r.start_line, r.end_line], [entry.start_line, entry.end_line]);
    }
    // Previous results that lack a reused chunk's analysis: nothing is carried, one error.
    const err = thrown(() => analyser.aggregateWithManifest(rerun.text, '', JSON.stringify(old.slice(1))));
    assert.match(err.message, /^Aggregation failed: the previous results hold no succeeded analysis of [0-9a-f]{64}, which chunk/);
  });
});

describe('openManifestJoin', () => {
  const root = makeRepo(FILES);
  const { text: manifest, entries } = manifestOf(analyser.scan(root));
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'morvex-join-files-'));
  after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = (name, text) => {
    fs.writeFileSync(path.join(dir, name), text);
    return path.join(dir, name);
  };
  const manifestPath = file('requests.manifest.jsonl', manifest);
  // Several pieces of output: results of a few hundred kilobytes each, ids repeated.
  const long = 'x'.repeat(300_000);
  const results = Array.from({ length: 12 }, (_, i) => succeeded(entries[i % entries.length].custom_id, `${i} “${long}”`));
  results.push(JSON.stringify({ custom_id: '0'.repeat(64), result: { type: 'canceled' } }));
  const resultsText = results.join('\n');
  const resultsPath = file('results.jsonl', resultsText);

  /** Every piece of `join` through one Buffer (grown as a piece asks), joined. */
  function drain(join, size = 16) {
    let buffer = Buffer.alloc(size);
    const pieces = [];
    for (let length; (length = join.nextPiece()) > 0; ) {
      if (length > buffer.length) {
        assert.match(thrown(() => join.pieceInto(buffer)).message, /^target is too small: the piece has \d+ bytes, the target \d+$/);
        buffer = Buffer.alloc(length);
      }
      assert.equal(join.pieceInto(buffer), length);
      pieces.push(Buffer.from(buffer.subarray(0, length)));
    }
    return pieces;
  }

  test('gives the JSON of aggregateWithManifest piece by piece, with its counts', () => {
    const join = analyser.openManifestJoin(manifestPath, resultsPath);
    assert.match(thrown(() => join.pieceInto(Buffer.alloc(8))).message, /^no piece to copy: call nextPiece\(\) first$/);
    const pieces = drain(join);
    assert.ok(pieces.length > 2, `${pieces.length} pieces`);
    assert.equal(Buffer.concat(pieces).toString('utf8'), analyser.aggregateWithManifest(manifest, resultsText));
    assert.deepEqual(join.counts(), {
      results: 13, unmatched: 1, carried: 0, succeeded: 12, errored: 0, canceled: 1, expired: 0,
      repeated: 8, unanswered: 0, unansweredFirst: [],
      resultsRead: Buffer.byteLength(resultsText), resultsBytes: Buffer.byteLength(resultsText),
    });
    assert.equal(join.nextPiece(), 0, 'stays finished');
  });

  test('reads files with a byte-order mark, and carries previous results over', () => {
    const old = analyser.aggregateWithManifest(manifest, entries.map((e) => succeeded(e.custom_id, `old ${e.name}`)).join('\n'));
    const rerun = manifestOf(analyser.scan(root), { skipped: () => ({ skipped: 'reused', reused_from: entries[0].custom_id }) });
    const expected = analyser.aggregateWithManifest(rerun.text, '', old);
    const join = analyser.openManifestJoin(file('rerun.manifest.jsonl', `\ufeff${rerun.text}`), file('none.jsonl', '\ufeff'),
      file('old.json', `\ufeff${old}`));
    assert.equal(Buffer.concat(drain(join)).toString('utf8'), expected);
    assert.equal(join.counts().carried, rerun.entries.length);
  });

  test('fails as aggregateWithManifest fails, with the file named where one cannot be read', () => {
    const missing = path.join(dir, 'missing.jsonl');
    const opening = [
      [[missing, resultsPath], /^Cannot read the manifest ".*missing\.jsonl": No such file or directory$/],
      [[manifestPath, dir], /^Cannot read the results ".*": Is a directory$/],
      [[manifestPath, resultsPath, missing], /^Cannot read the previous results ".*missing\.jsonl": No such file or directory$/],
      [[file('v2.jsonl', manifest.replace('"morvex_manifest":1', '"morvex_manifest":3')), resultsPath],
        /^Invalid manifest: manifest format version 3; this morvex reads versions 1 to 2 at line 1 column 1$/],
      [[manifestPath, resultsPath, file('bad.json', 'not json')], /^Invalid previous results JSON: expected ident at line 1 column 2$/],
    ];
    for (const [args, message] of opening) {
      const err = thrown(() => analyser.openManifestJoin(...args));
      assert.equal(err.code, 'GenericFailure');
      assert.match(err.message, message);
    }
    assert.equal(thrown(() => analyser.openManifestJoin(manifestPath, 5)).code, 'StringExpected');
    // A bad line after several pieces: the same error as the whole join's, and again on the next call.
    const bad = `${resultsText}\n{"custom_id":"x"}`;
    const join = analyser.openManifestJoin(manifestPath, file('bad.jsonl', bad));
    const err = thrown(() => drain(join));
    assert.equal(err.message, thrown(() => analyser.aggregateWithManifest(manifest, bad)).message);
    assert.equal(thrown(() => join.nextPiece()).message, err.message);
    // Bytes that are not UTF-8 are the results' fault, as with aggregateWithManifest's bytes.
    const line = Buffer.from(succeeded(entries[0].custom_id, 'a b'));
    const at = line.indexOf('a b') + 1;
    const broken = Buffer.concat([line.subarray(0, at), Buffer.from([0xff]), line.subarray(at)]);
    const brokenJoin = analyser.openManifestJoin(manifestPath, file('broken.jsonl', broken));
    assert.equal(thrown(() => brokenJoin.nextPiece()).message, thrown(() => analyser.aggregateWithManifest(manifest, broken)).message);
    assert.equal(thrown(() => join.nextPiece.call({})).message, 'The receiver is not a ManifestJoin');
    assert.equal(thrown(() => join.pieceInto('text')).message, 'target must be a Uint8Array (a Buffer)');
  });
});

describe('renderReport', () => {
  const results = [
    { chunk_id: 'a'.repeat(64), file_path: 'src/my file.ts', chunk_type: 'function', name: 'f', analysis: 'x', status: 'succeeded', start_line: 3, end_line: 9 },
    { chunk_id: 'b'.repeat(64), file_path: 'lib/ünï#1.py', chunk_type: 'class', name: null, analysis: 'y', status: 'errored', start_line: 1, end_line: 1 },
    { chunk_id: 'c'.repeat(64), file_path: `unknown:${'c'.repeat(64)}`, chunk_type: 'block', name: null, analysis: 'z', status: 'expired', start_line: null, end_line: null },
  ];
  const json = JSON.stringify(results);

  test('SARIF with regions validates against the official schema, format checks included', () => {
    const schema = JSON.parse(fs.readFileSync(path.join(__dirname, 'fixtures', 'sarif-schema-2.1.0.json'), 'utf8'));
    const ajv = new Ajv({ allErrors: true, strict: false });
    addFormats(ajv);
    const validate = ajv.compile(schema);
    const log = JSON.parse(analyser.renderReport(json, 'sarif'));
    assert.ok(validate(log), JSON.stringify(validate.errors));
    const locations = log.runs[0].results.map((r) => r.locations[0].physicalLocation);
    assert.deepEqual(locations, [
      { artifactLocation: { uri: 'src/my%20file.ts' }, region: { startLine: 3, endLine: 9 } },
      { artifactLocation: { uri: 'lib/%C3%BCn%C3%AF%231.py' }, region: { startLine: 1, endLine: 1 } },
      { artifactLocation: { uri: `unknown%3A${'c'.repeat(64)}` } },
    ]);
    assert.deepEqual(locations.map((l) => decodeURIComponent(l.artifactLocation.uri)), results.map((r) => r.file_path));
  });

  test('the other formats keep the lines, and renderOutput stays as it was', () => {
    assert.deepEqual(JSON.parse(analyser.renderReport(json, 'json')).results, results);
    assert.deepEqual(analyser.renderReport(json, 'jsonl').trimEnd().split('\n').map((l) => JSON.parse(l)), results);
    assert.match(analyser.renderReport(json, 'csv'), /^chunk_id,file_path,chunk_type,name,status,analysis,start_line,end_line\n.*,x,3,9\n/);
    assert.match(analyser.renderReport(json, 'md'), /^#### `f` \(lines 3-9\)$/m);
    assert.match(analyser.renderReport(json, 'html'), /<code>\(unnamed\)<\/code> <small>line 1<\/small>/);
    const documents = JSON.parse(analyser.renderReport(json, 'vector')).documents;
    assert.deepEqual(documents.map((d) => [d.metadata.start_line, d.metadata.end_line]), [[3, 9], [1, 1], [undefined, undefined]]);
    const plain = results.map(({ start_line, end_line, ...rest }) => rest);
    for (const format of ['json', 'jsonl', 'csv', 'md', 'html', 'sarif', 'vector']) {
      assert.equal(analyser.renderOutput(json, format), analyser.renderOutput(JSON.stringify(plain), format), format);
    }
  });

  test('bad lines and formats throw with the renderOutput prefixes', () => {
    const cases = [
      [JSON.stringify([{ ...results[0], end_line: 2 }]), 'json',
        /^Invalid results JSON: invalid lines 3 to 2, expected 1 <= start_line <= end_line at line 1 column \d+$/],
      [JSON.stringify([{ ...results[0], end_line: undefined }]), 'json',
        /^Invalid results JSON: missing field `end_line` beside `start_line` at line 1 column \d+$/],
      [json, 'xml', /^Render failed: Unsupported output format: xml$/],
    ];
    for (const [text, format, message] of cases) assert.match(thrown(() => analyser.renderReport(text, format)).message, message);
  });
});

test('files whose names are not UTF-8 keep their own paths and ids in the request files, with one warning', (t) => {
  const { spawnSync } = require('node:child_process');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'morvex-names-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const repo = path.join(dir, 'repo');
  fs.mkdirSync(repo);
  // Three names that the scan's paths all give as "a\uFFFD.py".
  const names = [Buffer.from('a\xff.py', 'latin1'), Buffer.from('a\xfe.py', 'latin1'), Buffer.from('a\u{FFFD}.py')];
  names.forEach((name, i) => {
    fs.writeFileSync(Buffer.concat([Buffer.from(`${repo}/`), name]), `def f():\n    return ${i}\n`);
  });
  assert.equal(new Set(analyser.scan(repo).map((c) => c.filePath)).size, 1);

  const bin = path.join(__dirname, '..', 'bin', 'morvex.js');
  const r = spawnSync(process.execPath, [bin, 'requests', repo, '-o', path.join(dir, 'requests.json')], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const lines = fs.readFileSync(path.join(dir, 'requests.manifest.jsonl'), 'utf8').trim().split('\n').slice(1).map(JSON.parse);
  assert.deepEqual(lines.map((l) => l.file_path).sort(), ['a\\xfe.py', 'a\\xff.py', 'a\u{FFFD}.py']);
  assert.equal(new Set(lines.map((l) => l.custom_id)).size, 3);
  assert.equal(new Set(lines.map((l) => l.chunk_id)).size, 3);
  const warnings = r.stderr.split('\n').filter((l) => l.includes('read alike'));
  assert.deepEqual(warnings, [
    'Warning: file names that are not UTF-8 read alike as a\u{FFFD}.py: a\\xfe.py, a\\xff.py; the request files name each by its bytes',
  ]);
});
