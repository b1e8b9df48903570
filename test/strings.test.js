'use strict';
// Large texts crossing between JavaScript and the addon: arguments read in one
// pass, and results handed to the engine as external strings where it has them
// or copied where it does not (MORVEX_TEST_COPY_STRINGS forces the copy). Both
// ways must give the same strings, ASCII or not.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { makeRepo } = require('./fixtures/repo.js');

// Functions of every width of UTF-8: ASCII, two-byte, three-byte and astral text.
function source(count, flavour) {
  let text = '';
  for (let i = 0; i < count; i++) {
    const note = flavour === 'ascii' ? 'plain note' : `“note” é ${'€'.repeat(i % 7)} 😀 ${i}`;
    text += `function f${i}(a, b) {\n  // ${note}\n  return a + b * ${i};\n}\n\n`;
  }
  return text;
}

// Runs every method on `repo` in a child process and returns what each gave.
function callEverything(repo, env) {
  const script = `
    const { Analyser } = require(${JSON.stringify(path.resolve(__dirname, '..'))});
    const repo = process.argv[1];
    const a = new Analyser('{}');
    const chunks = a.scan(repo);
    // Analyses of every width, and one of 40 000 three-byte characters: a text
    // whose UTF-8 is exactly three bytes per UTF-16 unit.
    const texts = ['ascii '.repeat(3000), '“quoted” ü 😀 '.repeat(2000), '€'.repeat(40000)];
    const lines = chunks.map((c, i) => JSON.stringify({ custom_id: c.id, result: { type: 'succeeded',
      message: { content: [{ type: 'text', text: texts[i % texts.length] }] } } })).join('\\n');
    const out = { chunks, requests: a.buildRequests(repo), results: a.aggregateResults(repo, lines), texts };
    for (const format of ['json', 'jsonl', 'csv', 'markdown', 'html', 'sarif', 'vector']) {
      out[format] = a.renderOutput(out.results, format);
    }
    process.stdout.write(JSON.stringify(out));`;
  const r = spawnSync(process.execPath, ['-e', script, repo], {
    encoding: 'utf8', maxBuffer: 1 << 30, timeout: 120000, env: { ...process.env, ...env },
  });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

// A function of `lines` comment lines: a chunk content of some kilobytes.
function longFunction(name, note, lines) {
  return `function ${name}() {\n${`  // ${note}\n`.repeat(lines)}}`;
}

test('large texts cross unchanged, handed over or copied, ASCII or not', (t) => {
  // Chunk contents from a few bytes to tens of kilobytes, ASCII or not.
  const long = [['plainLong', 'plain note', 100], ['wideLong', '“note” é 😀', 100], ['hugeLong', 'plain note', 7000]];
  const repo = makeRepo({
    'plain.js': source(60, 'ascii'),
    'wide.js': source(60, 'wide'),
    'long.js': long.map((f) => `${longFunction(...f)}\n`).join('\n'),
  }, t);
  const handed = callEverything(repo, {});
  const copied = callEverything(repo, { MORVEX_TEST_COPY_STRINGS: '1' });
  for (const key of Object.keys(copied)) assert.deepEqual(handed[key], copied[key], key);
  for (const f of long) assert.equal(handed.chunks.find((c) => c.name === f[0]).content, longFunction(...f));

  // The texts themselves survive: requests carry the code, results the analyses.
  const requests = JSON.parse(handed.requests);
  assert.ok(handed.requests.length > 64 * 1024);
  assert.ok(requests.some((r) => r.params.messages[0].content.includes('“note” é €€€ 😀')));
  const results = JSON.parse(handed.results);
  assert.equal(results.length, requests.length);
  results.forEach((r, i) => assert.equal(r.analysis, handed.texts[i % handed.texts.length]));
  assert.ok(handed.markdown.includes('€'.repeat(40000)));
  assert.ok(handed.csv.includes('“quoted” ü 😀'));
});

test('chunk contents made over their file\'s text outlive the scan and the other chunks of the file', (t) => {
  // Methods of over 1 KiB inside a class: their contents lie inside the class's.
  const method = (name) => `    def ${name}(self):\n${'        # plain note\n'.repeat(60)}        return 1\n`;
  const outer = `class Outer:\n${method('first')}\n${method('second')}`;
  // In a file that is not all ASCII: an ASCII function, and two that are not, one past 64 KiB.
  const wide = [['asciiInWide', 'plain note', 100], ['wideMid', '“note” é 😀', 100], ['wideHuge', '“note” é 😀', 4000]];
  const repo = makeRepo({
    'nested.py': outer,
    'wide.js': wide.map((f) => `${longFunction(...f)}\n`).join('\n'),
  }, t);
  const script = `
    const { Analyser } = require(${JSON.stringify(path.resolve(__dirname, '..'))});
    const repo = process.argv[1];
    const a = new Analyser('{}');
    const keep = (chunks, names) => chunks.filter((c) => names.includes(c.name));
    (async () => {
      // Every other chunk of each file is dropped and collected before the kept ones are read.
      const kept = keep(a.scan(repo), ['second', 'asciiInWide', 'wideHuge']);
      kept.push(...keep(await a.scanAsync(repo), ['Outer', 'wideMid']));
      for (let i = 0; i < 5; i++) {
        global.gc();
        Array.from({ length: 100000 }, (_, j) => 'x'.repeat(j % 50) + j);
      }
      a.scan(repo);
      global.gc();
      process.stdout.write(JSON.stringify(Object.fromEntries(kept.map((c) => [c.name, c.content]))));
    })();`;
  const r = spawnSync(process.execPath, ['--expose-gc', '-e', script, repo], { encoding: 'utf8', timeout: 120000 });
  assert.equal(r.status, 0, r.stderr);
  const contents = JSON.parse(r.stdout);
  assert.deepEqual(Object.keys(contents).sort(), ['Outer', 'asciiInWide', 'second', 'wideHuge', 'wideMid']);
  assert.equal(contents.second, method('second').trim());
  assert.equal(contents.Outer, outer.trimEnd());
  for (const f of wide) assert.equal(contents[f[0]], longFunction(...f), f[0]);
});
