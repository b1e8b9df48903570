'use strict';
// Resources: thousands of analysers created and dropped, and the four stages
// run again and again, must leave resident memory level. The loop runs in a
// child process started with --expose-gc, so that collections can be forced
// between measurements and the figures belong to this loop alone.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const MODULE = path.resolve(__dirname, '..');

const FILES = {
  'src/app.py': 'import os\n\nclass Server:\n    def start(self):\n        return os.getpid()\n\ndef main():\n    Server().start()\n',
  'src/util.js': "const fs = require('fs');\nexport function read(p) { return fs.readFileSync(p); }\nconst add = (a, b) => a + b;\n",
  'lib/types.ts': 'export class Box<T> { constructor(public v: T) {} get(): T { return this.v; } }\n',
  'cmd/main.go': 'package main\n\nimport "fmt"\n\nfunc main() { fmt.Println("hi") }\n',
  'src/lib.rs': 'use std::fmt;\nstruct P;\nimpl P { fn new() -> Self { P } }\n',
  'app/models/user.rb': "require 'json'\nclass User\n  def name; 'x'; end\nend\n",
  'src/Main.java': 'public class Main { public static void main(String[] a) {} }\n',
  'web/index.php': '<?php\nfunction hello($n) { return "hi $n"; }\n',
  'README.md': '# not a source file\n',
};

// Runs in the child: rounds of analysers, every tenth one taken through the
// whole pipeline, then a forced collection and the resident size.
const LOOP = `
const { Analyser } = require(process.argv[1]);
const repo = process.argv[2];
const ROUNDS = 20, PER_ROUND = 1000, PIPELINE_EVERY = 10;
const formats = ['json', 'jsonl', 'csv', 'markdown', 'html', 'sarif', 'vector'];
const config = JSON.stringify({ chunk_by: 'all', analysis_mode: { custom: 'Review. '.repeat(200) } });

function once(i) {
  const analyser = new Analyser(config);
  try { new Analyser('{"max_tokens": -1}'); } catch {}
  if (i % PIPELINE_EVERY !== 0) return;
  const chunks = analyser.scan(repo);
  const requests = JSON.parse(analyser.buildRequests(repo));
  if (requests.length !== chunks.length) throw new Error('one request per chunk');
  const lines = requests.map((r, k) => JSON.stringify({
    custom_id: r.custom_id,
    result: k % 3 === 0 ? { type: 'errored', error: { type: 'E', message: 'busy' } }
                        : { type: 'succeeded', message: { content: [{ type: 'text', text: 'ok '.repeat(100) }] } },
  }));
  const results = analyser.aggregateResults(repo, lines.join('\\n'));
  for (const f of formats) analyser.renderOutput(results, f);
  try { analyser.renderOutput(results, 'xml'); } catch {}
  try { analyser.aggregateResults(repo, '{'); } catch {}
}

async function settle() {
  for (let k = 0; k < 4; k++) {
    global.gc();
    await new Promise((r) => setImmediate(r));
  }
  return process.memoryUsage().rss;
}

(async () => {
  const rss = [await settle()];
  for (let round = 0; round < ROUNDS; round++) {
    for (let i = 0; i < PER_ROUND; i++) once(i);
    rss.push(await settle());
  }
  process.stdout.write(JSON.stringify({ rss, analysers: ROUNDS * PER_ROUND * 2, pipelines: ROUNDS * PER_ROUND / PIPELINE_EVERY }));
})();
`;

test('resident memory levels off over thousands of analysers and pipelines', (t) => {
  const repo = fs.mkdtempSync(path.join(os.tmpdir(), 'morvex-resources-'));
  t.after(() => fs.rmSync(repo, { recursive: true, force: true }));
  for (const [name, text] of Object.entries(FILES)) {
    fs.mkdirSync(path.dirname(path.join(repo, name)), { recursive: true });
    fs.writeFileSync(path.join(repo, name), text);
  }
  const r = spawnSync(process.execPath, ['--expose-gc', '-e', LOOP, MODULE, repo], {
    encoding: 'utf8',
    timeout: 300000,
  });
  assert.equal(r.status, 0, `the loop failed (signal ${r.signal}):\n${r.stderr.slice(-4000)}`);
  const { rss, analysers, pipelines } = JSON.parse(r.stdout);
  const mib = rss.map((b) => (b / 1048576).toFixed(1));
  t.diagnostic(`${analysers} analysers, ${pipelines} pipelines; RSS after each round (MiB): ${mib.join(' ')}`);

  // The first half warms up (the worker pool, allocator arenas, V8's heap
  // growing to its working size, measured to settle by the twelfth round);
  // after it the resident size must stay level.
  const settled = rss.slice(rss.length >> 1);
  const spread = Math.max(...settled) - Math.min(...settled);
  assert.ok(spread < 6 * 1048576, `RSS still moves by ${(spread / 1048576).toFixed(1)} MiB after warm-up: ${mib.join(' ')}`);
});
