'use strict';
// The JavaScript surface of the module: the class, the calling frame (receiver,
// string arguments, error codes), and the four methods end to end on small
// repositories written by the test.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const morvex = require('..');
const { makeRepo } = require('./fixtures/repo.js');
const { thrown } = require('./fixtures/thrown.js');
const { Analyser } = morvex;

test('the module exports only the Analyser class, also as an ES module', async () => {
  assert.deepEqual(Object.keys(morvex), ['Analyser']);
  assert.equal(typeof Analyser, 'function');
  for (const name of ['scan', 'buildRequests', 'aggregateResults', 'renderOutput']) {
    const d = Object.getOwnPropertyDescriptor(Analyser.prototype, name);
    assert.equal(typeof d.value, 'function', name);
    assert.ok(d.writable && d.enumerable && d.configurable, name);
  }
  const esm = await import('morvex');
  assert.equal(esm.Analyser, Analyser);
});

test('the constructor parses the configuration or throws with its reader message', () => {
  assert.ok(new Analyser('{}') instanceof Analyser);
  assert.ok(new Analyser('[]') instanceof Analyser);
  const cases = [
    ['', 'Invalid config JSON: EOF while parsing a value at line 1 column 0'],
    ['{"model":"a","model":"a"}', 'Invalid config JSON: duplicate field `model` at line 1 column 22'],
    ['{"max_tokens":-1}', 'Invalid config JSON: invalid value: integer `-1`, expected u32 at line 1 column 15'],
  ];
  for (const [text, message] of cases) {
    const err = thrown(() => new Analyser(text));
    assert.ok(err instanceof Error);
    assert.equal(err.code, 'GenericFailure');
    assert.equal(err.message, message);
  }
});

test('arguments must be strings: no coercion, the value is named, extra ones ignored', () => {
  const a = new Analyser('{}');
  function named() {}
  const cases = [
    [() => new Analyser(42), 'Number 42'],
    [() => new Analyser(), 'Undefined'],
    [() => a.scan({ a: [1, 'x'] }), 'Object {"a":[1,"x"]}'],
    [() => a.scan(named), 'function named(..) '],
    [() => a.scan(() => {}), 'function anonymous(..) '],
    [() => a.scan(12n), 'BigInt 12'],
    [() => a.scan(true), 'Boolean true'],
    [() => a.scan(null), 'Null'],
    [() => a.scan(Symbol('s')), 'Symbol'],
    [() => a.renderOutput('[]'), 'Undefined'],
  ];
  for (const [call, named] of cases) {
    const err = thrown(call);
    assert.equal(err.code, 'StringExpected');
    assert.ok(err.message.includes(named), `${err.message} should name ${named}`);
  }
  // Extra arguments change nothing.
  assert.equal(a.renderOutput('[]', 'jsonl', 1, {}), '');
});

test('a wrong receiver is reported before any argument is read', () => {
  for (const receiver of [{}, Object.create(Analyser.prototype), null]) {
    const err = thrown(() => Analyser.prototype.scan.call(receiver, 5));
    assert.equal(err.message, 'Failed to unwrap exclusive reference of `Analyser` type from napi value');
    assert.equal(err.code, 'InvalidArg');
  }
});

test('an object wrapped by another native module is a wrong receiver for every method', () => {
  // build/foreign_wrap_test.node (built with the C++ tests) wraps objects of its
  // own: an Analyser method must refuse them, never use their pointer. Run in a
  // child so that a crash fails the test rather than the whole file.
  const foreign = path.resolve(__dirname, '..', 'build', 'foreign_wrap_test.node');
  assert.ok(fs.existsSync(foreign), `${foreign} is built by npm test`);
  const script = `
    const { Analyser } = require(${JSON.stringify(path.resolve(__dirname, '..'))});
    const { Foreign } = require(${JSON.stringify(foreign)});
    (async () => {
      const rows = [];
      for (const [name, args] of [['scan', ['.']], ['buildRequests', ['.']], ['aggregateResults', ['.', '']],
                                  ['renderOutput', ['[]', 'json']], ['scanAsync', ['.']],
                                  ['renderOutputAsync', ['[]', 'json']]]) {
        try {
          rows.push([name, 'returned', await Analyser.prototype[name].call(new Foreign(), ...args)]);
        } catch (err) {
          rows.push([name, err.code, err.message]);
        }
      }
      process.stdout.write(JSON.stringify(rows));
    })();`;
  const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 60000 });
  assert.equal(r.status, 0, `the child died (signal ${r.signal}): ${r.stderr}`);
  const message = 'Failed to unwrap exclusive reference of `Analyser` type from napi value';
  assert.deepEqual(JSON.parse(r.stdout), [
    ['scan', 'InvalidArg', message],
    ['buildRequests', 'InvalidArg', message],
    ['aggregateResults', 'InvalidArg', message],
    ['renderOutput', 'InvalidArg', message],
    ['scanAsync', 'InvalidArg', message],
    ['renderOutputAsync', 'InvalidArg', message],
  ]);
});

test('an exception thrown while a bad argument is described is thrown unchanged', () => {
  const a = new Analyser('{}');
  const boom = new Error('boom');
  const hostile = { toJSON() { throw boom; } };
  const named = () => {};
  Object.defineProperty(named, 'name', { get() { throw boom; } });
  for (const call of [() => a.scan(hostile), () => new Analyser(hostile), () => a.renderOutput('[]', named)]) {
    assert.equal(thrown(call), boom);
  }
  // A cyclic object: the engine's own TypeError from making its JSON text.
  const loop = {};
  loop.self = loop;
  for (const call of [() => new Analyser(loop), () => a.aggregateResults('.', loop)]) {
    const err = thrown(call);
    assert.ok(err instanceof TypeError);
    assert.match(err.message, /circular/);
    assert.equal(err.code, undefined);
  }
  // The analyser is still usable afterwards.
  assert.equal(a.renderOutput('[]', 'jsonl'), '');
});

test('a text too large for a JavaScript string skips its file; other stages fail with their prefix', () => {
  // The engine's limit (about 512 MiB) is lowered for the child to 4,000 bytes.
  const limit = 4000;
  const body = (name) => `function ${name}() {\n${'  step();\n'.repeat(limit / 10)}}\nfunction ${name}Small() {}\n`;
  const repo = makeRepo({
    'a.js': 'function a() {}\n',
    'big.js': body('big'),
    'm.py': 'def m():\n    pass\n',
    'zz_big.js': body('zz'),
  });
  const a = new Analyser('{}');
  const chunks = a.scan(repo);
  const line = JSON.stringify({
    custom_id: chunks[0].id,
    result: { type: 'succeeded', message: { content: [{ type: 'text', text: 'x'.repeat(limit) }] } },
  });
  const resultsJson = a.aggregateResults(repo, line);
  const script = `
    const { Analyser } = require(${JSON.stringify(path.resolve(__dirname, '..'))});
    const [repo, line, resultsJson] = process.argv.slice(1);
    const a = new Analyser('{}');
    const calls = {
      scan: () => a.scan(repo),
      scanAsync: () => a.scanAsync(repo),
      buildRequests: () => a.buildRequests(repo),
      buildRequestsAsync: () => a.buildRequestsAsync(repo),
      aggregateResults: () => a.aggregateResults(repo, line),
      aggregateResultsAsync: () => a.aggregateResultsAsync(repo, line),
      renderOutput: () => a.renderOutput(resultsJson, 'markdown'),
      renderOutputAsync: () => a.renderOutputAsync(resultsJson, 'markdown'),
    };
    (async () => {
      const out = {};
      for (const [name, call] of Object.entries(calls)) {
        try {
          out[name] = { value: await call() };
        } catch (err) {
          out[name] = { code: err.code, message: err.message };
        }
      }
      process.stdout.write(JSON.stringify(out));
    })();`;
  const r = spawnSync(process.execPath, ['-e', script, repo, line, resultsJson], {
    encoding: 'utf8',
    timeout: 60000,
    env: { ...process.env, MORVEX_TEST_MAX_STRING_BYTES: String(limit) },
  });
  assert.equal(r.status, 0, r.stderr);
  const out = JSON.parse(r.stdout);
  // Both large files are left out whole, the one between others and the last.
  const kept = chunks.filter((c) => !c.filePath.endsWith('big.js'));
  assert.ok(kept.length >= 2 && kept.length < chunks.length - 3);
  assert.deepEqual(out.scan.value, kept);
  assert.deepEqual(out.scanAsync.value, kept);
  const warning = (file) => new RegExp(`^Warning: skipping entry: ${file}: a text of \\d+ bytes is too large for a JavaScript string$`);
  const warnings = r.stderr.split('\n').filter((l) => l !== '');
  assert.equal(warnings.length, 4, r.stderr);
  for (const [k, file] of ['big\\.js', 'zz_big\\.js', 'big\\.js', 'zz_big\\.js'].entries()) assert.match(warnings[k], warning(file));
  // The other stages hand over one string each: too large, it fails the call.
  for (const [name, prefix] of [['buildRequests', 'Serialisation failed: '], ['aggregateResults', 'Serialisation failed: '],
    ['renderOutput', 'Render failed: ']]) {
    for (const form of [name, `${name}Async`]) {
      assert.equal(out[form].code, 'GenericFailure', form);
      assert.match(out[form].message, new RegExp(`^${prefix}Failed to create a JavaScript string of \\d+ bytes$`), form);
    }
  }
});

test('scan returns chunk objects with properties in order and no name property when unnamed', () => {
  const repo = makeRepo({
    'src/util.py': 'import os\n\ndef load(path):\n    return open(path).read()\n',
    'app.js': 'const add = (a, b) => a + b;\n',
    'empty.go': '',
    'README.md': '# not source\n',
  });
  const chunks = new Analyser(JSON.stringify({ chunk_by: 'all' })).scan(repo);
  assert.deepEqual(chunks.map((c) => c.filePath), ['app.js', 'empty.go', 'src/util.py']);

  const arrow = chunks[0];
  assert.deepEqual(Object.keys(arrow), [
    'id', 'filePath', 'language', 'chunkType', 'content', 'startLine', 'endLine', 'imports',
  ]);
  assert.equal('name' in arrow, false);
  assert.equal(arrow.chunkType, 'function');
  assert.equal(arrow.content, '(a, b) => a + b');

  const whole = chunks[1];
  assert.deepEqual(Object.keys(whole), [
    'id', 'filePath', 'language', 'chunkType', 'name', 'content', 'startLine', 'endLine', 'imports',
  ]);
  assert.deepEqual(
    { ...whole },
    {
      id: crypto.createHash('sha256').update('empty.go0').digest('hex'),
      filePath: 'empty.go',
      language: 'go',
      chunkType: 'module',
      name: 'empty',
      content: '',
      startLine: 1,
      endLine: 0,
      imports: [],
    },
  );

  const load = chunks[2];
  assert.equal(load.name, 'load');
  assert.equal(load.startLine, 3);
  assert.equal(load.endLine, 4);
  // Identifiers agree with node's own SHA-256 over path and first line.
  for (const c of chunks) {
    const line = c.chunkType === 'module' ? 0 : c.startLine;
    assert.equal(c.id, crypto.createHash('sha256').update(`${c.filePath}${line}`).digest('hex'));
  }

  // The objects are made from literals, or property by property where the
  // engine gives no literal makers: the same either way, descriptors included.
  const described = (list) => list.map((c) => [Object.getPrototypeOf(c) === Object.prototype,
    Object.getOwnPropertyDescriptors(c)]);
  const script = `const { Analyser } = require(${JSON.stringify(path.resolve(__dirname, '..'))});
    const list = new Analyser('{"chunk_by":"all"}').scan(process.argv[1]);
    process.stdout.write(JSON.stringify(list.map((c) => [Object.getPrototypeOf(c) === Object.prototype,
      Object.getOwnPropertyDescriptors(c)])));`;
  const r = spawnSync(process.execPath, ['-e', script, repo], {
    encoding: 'utf8', env: { ...process.env, MORVEX_TEST_DEFINE_PROPERTIES: '1' },
  });
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(JSON.parse(r.stdout), described(chunks));
});

test('scan failures name the stage and leave the instance usable', () => {
  const a = new Analyser('{}');
  const missing = path.join(os.tmpdir(), 'morvex-no-such-dir-' + process.pid);
  const err = thrown(() => a.scan(missing));
  assert.equal(err.code, 'GenericFailure');
  assert.equal(err.message, `Scan failed: Repository path does not exist or is not a directory: ${missing}`);
  const file = path.join(makeRepo({ 'a.py': 'x = 1\n' }), 'a.py');
  assert.match(thrown(() => a.buildRequests(file)).message, /^Scan failed: Repository path does not exist/);
  assert.match(thrown(() => a.aggregateResults(file, '')).message, /^Scan failed: /);
  assert.deepEqual(a.scan(makeRepo({ 'notes.txt': 'hi' })), []);
});

test('buildRequests returns compact JSON, one request per chunk', () => {
  const repo = makeRepo({ 'm.py': 'class A:\n    def f(self):\n        return "é\t"\n' });
  const a = new Analyser(JSON.stringify({ model: 'm1', max_tokens: 7, analysis_mode: { custom: '' } }));
  const text = a.buildRequests(repo);
  assert.ok(!/\n|": /.test(text), 'compact');
  const requests = JSON.parse(text);
  const chunks = a.scan(repo);
  assert.equal(requests.length, chunks.length);
  requests.forEach((r, i) => {
    assert.deepEqual(Object.keys(r), ['custom_id', 'params']);
    assert.deepEqual(Object.keys(r.params), ['model', 'max_tokens', 'system', 'messages']);
    assert.equal(r.custom_id, chunks[i].id);
    assert.equal(r.params.model, 'm1');
    assert.equal(r.params.max_tokens, 7);
    assert.equal(r.params.system, '');
    assert.equal(r.params.messages.length, 1);
    assert.equal(r.params.messages[0].role, 'user');
  });
  assert.ok(text.includes('\\t') && text.includes('é'));
  assert.equal(a.buildRequests(makeRepo({})), '[]');
});

test('aggregateResults joins results to chunks and renderOutput renders them', () => {
  const repo = makeRepo({ 'lib.rs': 'fn main() {}\n' });
  const a = new Analyser('{}');
  const [chunk] = a.scan(repo);
  const lines = [
    JSON.stringify({ custom_id: chunk.id, result: { type: 'succeeded', message: { content: [{ type: 'text', text: 'Entry point.' }] } } }),
    '',
    JSON.stringify({ custom_id: 'abc', result: { type: 'expired' } }) + '\r',
  ].join('\n');
  const text = a.aggregateResults(repo, lines);
  assert.ok(!text.includes('\n'));
  assert.deepEqual(JSON.parse(text), [
    { chunk_id: chunk.id, file_path: 'lib.rs', chunk_type: 'function', name: 'main', analysis: 'Entry point.', status: 'succeeded' },
    { chunk_id: 'abc', file_path: 'unknown:abc', chunk_type: 'block', name: null, analysis: 'Request expired', status: 'expired' },
  ]);
  const err = thrown(() => a.aggregateResults(repo, '{"custom_id":"x"}'));
  assert.equal(err.code, 'GenericFailure');
  assert.match(err.message, /^Aggregation failed: Failed to parse JSONL line: missing field `result` at line 1 column \d+ — line: \{"custom_id":"x"\}$/);

  const report = JSON.parse(a.renderOutput(text, 'json'));
  assert.equal(report.results.length, 2);
});

test('texts cross into JavaScript unchanged, short or long, ASCII or not', () => {
  // Each kind of text takes its own way into a string: ASCII is copied as it is,
  // long non-ASCII text is widened by the addon, short text is decoded by the engine.
  const long = (s) => s.repeat(Math.ceil(5000 / s.length));
  const bodies = {
    ascii: long('x = 1;\n'),
    'short non-ASCII': 'const s = "caf\u00e9 \u201cquoted\u201d \u{1F600}";\n',
    'long non-ASCII': long('// caf\u00e9 \u201cquoted\u201d \u{1F600} \u0141\u00f3d\u017a\n'),
    'long, non-ASCII at the end': `${long('y = 2;\n')}// \u{1F600}\n`,
  };
  const files = {};
  for (const [i, body] of Object.values(bodies).entries()) files[`f${i}.js`] = `function f() {\n${body}}\n`;
  const repo = makeRepo(files);
  const a = new Analyser('{}');
  const chunks = a.scan(repo);
  for (const [i, body] of Object.values(bodies).entries()) {
    const chunk = chunks.find((c) => c.filePath === `f${i}.js`);
    assert.equal(chunk.content, files[`f${i}.js`].slice(0, -1), Object.keys(bodies)[i]);
  }
  const lines = chunks.map((c) => JSON.stringify({ custom_id: c.id, result: { type: 'succeeded', message: { content: [{ type: 'text', text: c.content }] } } }));
  const results = JSON.parse(a.aggregateResults(repo, lines.join('\n')));
  assert.deepEqual(results.map((r) => r.analysis).sort(), chunks.map((c) => c.content).sort());
  const rendered = JSON.parse(a.renderOutput(JSON.stringify(results), 'json'));
  assert.deepEqual(rendered.results.map((r) => r.analysis).sort(), chunks.map((c) => c.content).sort());
});

test('renderOutput reports bad results and unknown formats with their stage', () => {
  const a = new Analyser('{}');
  const cases = [
    [['not json', 'json'], 'Invalid results JSON: expected ident at line 1 column 2'],
    [['[]', 'xml'], 'Render failed: Unsupported output format: xml'],
    [['[]', 'JSON'], 'Render failed: Unsupported output format: JSON'],
    [
      ['[{"chunk_id":"c","file_path":"f","chunk_type":"Function","name":null,"analysis":"a","status":"succeeded"}]', 'json'],
      'Invalid results JSON: unknown variant `Function`, expected one of `function`, `class`, `module`, `block` at line 1 column 56',
    ],
  ];
  for (const [args, message] of cases) {
    const err = thrown(() => a.renderOutput(...args));
    assert.equal(err.code, 'GenericFailure');
    assert.equal(err.message, message);
  }
  assert.equal(a.renderOutput('[]', 'jsonl'), '');
});
