'use strict';
// Concurrency: analysers used in turn on one thread, and from worker threads
// that each load their own instance of the module and scan at the same time
// (sharing the process-wide chunking pool), must give identical results and
// never crash.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');

const MODULE = path.resolve(__dirname, '..');
const { Analyser } = require(MODULE);

const FORMATS = ['json', 'jsonl', 'csv', 'markdown', 'html', 'sarif', 'vector'];

function makeRepo(t) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'morvex-concurrency-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const sources = {
    py: (i) => `import os\n\nclass C${i}:\n    def m(self):\n        return ${i}\n\ndef f${i}():\n    return C${i}().m()\n`,
    js: (i) => `export function f${i}(x) { return x + ${i}; }\nconst g${i} = (a) => a * ${i};\n`,
    go: (i) => `package p\n\nfunc F${i}() int { return ${i} }\n`,
    rs: (i) => `fn f${i}() -> u32 { ${i} }\nimpl S${i} { fn m(&self) {} }\n`,
  };
  // Enough files that every scan keeps the pool busy while the others run.
  for (let i = 0; i < 200; i++) {
    for (const [ext, text] of Object.entries(sources)) {
      const file = path.join(root, `dir${i % 10}`, `file${i}.${ext}`);
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, text(i));
    }
  }
  return root;
}

// Everything a run of the four stages gives, as one comparable text; the same
// code runs on the main thread and inside each worker.
const PIPELINE = `
function pipeline(Analyser, repo, config, formats) {
  const analyser = new Analyser(config);
  const chunks = analyser.scan(repo);
  const requests = analyser.buildRequests(repo);
  const lines = JSON.parse(requests).map((r, k) => JSON.stringify({
    custom_id: r.custom_id,
    result: k % 2 ? { type: 'succeeded', message: { content: [{ type: 'text', text: 'ok ' + k }] } } : { type: 'expired' },
  }));
  const results = analyser.aggregateResults(repo, lines.join('\\n'));
  const rendered = formats.map((f) => analyser.renderOutput(results, f));
  return JSON.stringify([chunks, requests, results, rendered]);
}
`;
// eslint-disable-next-line no-new-func
const pipeline = new Function(`${PIPELINE}; return pipeline;`)();

const WORKER = `
const { parentPort, workerData } = require('node:worker_threads');
const { Analyser } = require(workerData.module);
${PIPELINE}
const outputs = [];
for (let i = 0; i < workerData.rounds; i++) {
  outputs.push(pipeline(Analyser, workerData.repo, workerData.config, workerData.formats));
}
parentPort.postMessage(outputs);
`;

function runWorker(workerData) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(WORKER, { eval: true, workerData });
    let outputs;
    worker.on('message', (m) => (outputs = m));
    worker.on('error', reject);
    worker.on('exit', (code) => (code === 0 ? resolve(outputs) : reject(new Error(`worker exited with ${code}`))));
  });
}

test('analysers used in turn on one thread do not disturb each other', (t) => {
  const repo = makeRepo(t);
  const configs = ['{}', '{"chunk_by":"all","analysis_mode":"code_review"}', '{"chunk_by":"class","max_tokens":7}'];
  const expected = configs.map((c) => pipeline(Analyser, repo, c, FORMATS));
  const analysers = configs.map((c) => new Analyser(c));
  for (let round = 0; round < 3; round++) {
    for (let k = configs.length - 1; k >= 0; k--) {
      assert.equal(analysers[k].buildRequests(repo), JSON.parse(expected[k])[1]);
    }
  }
  // The configurations really differ, so a shared state would have shown.
  assert.equal(new Set(expected).size, configs.length);
});

test('worker threads, each with its own module instance, give identical results', async (t) => {
  const repo = makeRepo(t);
  const config = '{"chunk_by":"all"}';
  const expected = pipeline(Analyser, repo, config, FORMATS);
  assert.ok(JSON.parse(expected)[0].length >= 1600);
  const workerData = { module: MODULE, repo, config, formats: FORMATS, rounds: 3 };
  // Two waves: module instances are torn down with their workers and made again.
  for (let wave = 0; wave < 2; wave++) {
    const outputs = await Promise.all(Array.from({ length: 4 }, () => runWorker(workerData)));
    for (const list of outputs) {
      assert.equal(list.length, workerData.rounds);
      for (const output of list) assert.ok(output === expected, 'a worker gave a different result');
    }
  }
  // The main thread scans while a worker does, and a worker stopped in the
  // middle of its scans leaves the module usable.
  const running = runWorker({ ...workerData, rounds: 1 });
  assert.ok(pipeline(Analyser, repo, config, FORMATS) === expected);
  assert.ok((await running)[0] === expected);
  const doomed = new Worker(WORKER, { eval: true, workerData: { ...workerData, rounds: 100 } });
  // Stopped before it runs any script, a worker exits with 0: wait until it runs.
  await new Promise((resolve) => doomed.once('online', resolve));
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(await doomed.terminate(), 1);
  assert.ok(pipeline(Analyser, repo, config, FORMATS) === expected);
});

// A child process in which only worker threads load the module; the main
// thread never does, so the module lives exactly as long as its workers.
// `scenario` runs in the child with `startWorker(rounds)` at hand.
function runAlone(repo, scenario, timeoutMs = 120000) {
  const script = `
    const { Worker } = require('node:worker_threads');
    const fs = require('node:fs');
    const WORKER = ${JSON.stringify(WORKER)};
    const workerData = { module: ${JSON.stringify(MODULE)}, repo: ${JSON.stringify(repo)},
                         config: '{}', formats: ['json'] };
    const startWorker = (rounds) => new Worker(WORKER, { eval: true, workerData: { ...workerData, rounds } });
    const threads = () => fs.readdirSync('/proc/self/task').length;
    const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    (async () => { ${scenario} })().catch((err) => { console.error(err); process.exit(2); });`;
  return spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: timeoutMs });
}

test('workers that alone load the module share one pool, leak no thread, and keep it loaded', (t) => {
  if (!fs.existsSync('/proc/self/task')) return t.skip('needs /proc');
  // A job of a few chunks is enough to start the pool.
  const repo = fs.mkdtempSync(path.join(os.tmpdir(), 'morvex-concurrency-'));
  t.after(() => fs.rmSync(repo, { recursive: true, force: true }));
  fs.writeFileSync(path.join(repo, 'a.py'), 'def a():\n    pass\n');
  fs.writeFileSync(path.join(repo, 'b.js'), 'function b() {}\n');
  // One short-lived worker per job, one after the other; the count of the
  // process's threads is taken after a first batch of jobs and at the end.
  const r = runAlone(repo, `
    const counts = [];
    for (let job = 1; job <= 50; job++) {
      const worker = startWorker(1);
      await new Promise((resolve, reject) => { worker.on('exit', resolve); worker.on('error', reject); });
      if (job === 10 || job === 50) counts.push(threads());
    }
    // Every worker is gone: the pool's threads still run the module's code.
    const mapped = fs.readFileSync('/proc/self/maps', 'utf8').includes('morvex_node.node');
    process.stdout.write(JSON.stringify({ counts, mapped }));`);
  assert.equal(r.status, 0, `the child failed (signal ${r.signal}): ${r.stderr}`);
  const { counts: [early, late], mapped } = JSON.parse(r.stdout);
  // Node's own threads come and go a little; a pool per loading would add
  // one thread per processor and job (40 jobs here).
  assert.ok(late - early <= 4, `threads grew from ${early} to ${late}`);
  assert.ok(mapped, 'the module was unloaded with its last worker');
});

test('workers terminated mid-scan, or the process exiting mid-scan, never crash it', (t) => {
  const repo = makeRepo(t);
  const scenarios = {
    // The module goes with its last environment while the pool may still be busy.
    terminate: `
      const workers = [startWorker(100), startWorker(100), startWorker(100)];
      await sleep(200 + Math.random() * 300);
      await Promise.all(workers.map((w) => w.terminate()));
      // Time for a pool thread to run into unmapped code, had the module gone.
      await sleep(300);
      process.stdout.write('done');`,
    exit: `
      startWorker(100); startWorker(100); startWorker(100);
      await sleep(200 + Math.random() * 300);
      process.stdout.write('done');
      process.exit(0);`,
  };
  for (const [name, scenario] of Object.entries(scenarios)) {
    for (let run = 0; run < 5; run++) {
      const r = runAlone(repo, scenario);
      assert.equal(r.error, undefined, `${name}: the child did not finish`);
      assert.equal(r.signal, null, `${name}, run ${run}: the process died of ${r.signal}: ${r.stderr.slice(-2000)}`);
      assert.equal(r.status, 0, `${name}, run ${run}: ${r.stderr.slice(-2000)}`);
      assert.equal(r.stdout, 'done');
    }
  }
});
