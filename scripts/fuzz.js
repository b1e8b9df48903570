#!/usr/bin/env node
'use strict';
// `npm run fuzz`: builds the libFuzzer targets with clang in build-fuzz/
// (AddressSanitizer and UndefinedBehaviorSanitizer included), replays every
// saved regression input, writes the seed corpora, then fuzzes each target for
// a fixed time, as many at once as there are processors.
//
//   node scripts/fuzz.js [--time <seconds>] [--jobs <n>] [--only <target>[,<target>...]]
//                        [--no-build] [--regressions-only] [--dir <build folder>]
//
// A crash stops nothing else; the run fails at the end and names the saved
// input (build-fuzz/artifacts/<target>/crash-*). Fix it, then move that file to
// fuzz/regressions/<target>/ so that every later run replays it.
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const util = require('node:util');
const { build: buildNative, ROOT, GRAMMARS } = require('./build.js');
const { cpuCount } = require('./lib/process.js');
const { writeSeeds } = require('../fuzz/seeds.js');

let BUILD_DIR = path.join(ROOT, 'build-fuzz');
const FUZZ_DIR = path.join(ROOT, 'fuzz');
const LANGUAGES = GRAMMARS.map((g) => g.name);
const TARGETS = [
  'config_fuzzer',
  'results_fuzzer',
  'aggregate_fuzzer',
  'manifest_fuzzer',
  'glob_fuzzer',
  'ignore_fuzzer',
  'secrets_fuzzer',
  ...LANGUAGES.map((l) => `chunk_${l}_fuzzer`),
];
const DICTS = {
  config_fuzzer: 'json.dict',
  results_fuzzer: 'json.dict',
  aggregate_fuzzer: 'json.dict',
  manifest_fuzzer: 'json.dict',
  glob_fuzzer: 'glob.dict',
  ignore_fuzzer: 'ignore.dict',
  secrets_fuzzer: 'secrets.dict',
};
function parseArgs(argv) {
  const { values } = util.parseArgs({
    args: argv,
    options: {
      time: { type: 'string', default: '60' },
      jobs: { type: 'string', default: String(cpuCount()) },
      only: { type: 'string' },
      'no-build': { type: 'boolean', default: false },
      'regressions-only': { type: 'boolean', default: false },
      dir: { type: 'string' },
    },
  });
  if (values.dir !== undefined) BUILD_DIR = path.resolve(ROOT, values.dir);
  const opts = {
    time: Number(values.time),
    jobs: Number(values.jobs),
    only: values.only !== undefined ? values.only.split(',') : TARGETS,
    build: !values['no-build'],
    fuzz: !values['regressions-only'],
  };
  for (const t of opts.only) if (!TARGETS.includes(t)) throw new Error(`unknown fuzz target: ${t}`);
  if (!(opts.time > 0) || !(opts.jobs >= 1)) throw new Error('--time and --jobs take positive numbers');
  return opts;
}

function build(targets) {
  buildNative({ dir: BUILD_DIR, fuzz: true, type: 'RelWithDebInfo', targets });
}

// Undefined behaviour must stop a run like a crash does, so that its input is kept.
const SANITIZER_ENV = { ...process.env, UBSAN_OPTIONS: 'halt_on_error=1:print_stacktrace=1' };

function files(dir) {
  try {
    return fs.readdirSync(dir).filter((f) => !f.startsWith('.')).map((f) => path.join(dir, f));
  } catch {
    return [];
  }
}

// Replays the saved inputs of a target once each; any crash fails the run.
function replayRegressions(target) {
  const inputs = files(path.join(FUZZ_DIR, 'regressions', target));
  if (inputs.length === 0) return 0;
  const r = spawnSync(path.join(BUILD_DIR, 'fuzz', target), inputs, {
    encoding: 'utf8',
    cwd: ROOT,
    env: SANITIZER_ENV,
  });
  if (r.status !== 0) {
    process.stderr.write(r.stderr);
    throw new Error(`${target} fails on a saved regression input (fuzz/regressions/${target}/)`);
  }
  return inputs.length;
}

// Fuzzes one target for `seconds`; resolves with its executions and crash file, if any.
function fuzz(target, seconds) {
  const artifacts = path.join(BUILD_DIR, 'artifacts', target);
  fs.mkdirSync(artifacts, { recursive: true });
  const corpus = path.join(FUZZ_DIR, `corpus-${target}`);
  const args = [
    `-max_total_time=${seconds}`,
    // A chunk target's parse may take its budget, 5.1 s of CPU time for 64 KiB.
    `-timeout=${target.startsWith('chunk_') ? 20 : 10}`,
    '-rss_limit_mb=2048',
    '-print_final_stats=1',
    `-artifact_prefix=${artifacts}${path.sep}`,
  ];
  if (DICTS[target]) args.push(`-dict=${path.join(FUZZ_DIR, 'dicts', DICTS[target])}`);
  // The grammars give tens of thousands of coverage features, and the entropic
  // scheduler's bookkeeping of them costs three quarters of the time (measured:
  // 22 executions a second with it, 91 without).
  if (target.startsWith('chunk_')) args.push('-entropic=0');
  // Sources up to 64 KiB; the target checks that no call takes longer than its parse budget.
  if (target.startsWith('chunk_')) args.push('-max_len=65536');
  args.push(corpus);
  const regressions = path.join(FUZZ_DIR, 'regressions', target);
  if (files(regressions).length > 0) args.push(regressions);
  return new Promise((resolve) => {
    const child = spawn(path.join(BUILD_DIR, 'fuzz', target), args, { cwd: ROOT, env: SANITIZER_ENV });
    let log = '';
    child.stderr.on('data', (d) => {
      log += d;
      if (log.length > 1 << 20) log = log.slice(-(1 << 19));
    });
    child.stdout.resume();
    child.on('close', (code) => {
      const runs = /stat::number_of_executed_units:\s*(\d+)/.exec(log);
      const crash = /Test unit written to (\S+)/.exec(log);
      resolve({ target, code, runs: runs ? Number(runs[1]) : 0, crash: crash ? crash[1] : null, log });
    });
  });
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  if (opts.build) build(opts.only);
  let replayed = 0;
  for (const t of opts.only) replayed += replayRegressions(t);
  console.log(`fuzz: ${replayed} regression inputs replayed without a fault`);
  if (!opts.fuzz) return;

  writeSeeds(FUZZ_DIR);
  const queue = [...opts.only];
  const outcomes = [];
  const started = Date.now();
  const worker = async () => {
    while (queue.length > 0) {
      const target = queue.shift();
      const outcome = await fuzz(target, opts.time);
      outcomes.push(outcome);
      const status = outcome.code === 0 ? 'ok' : `FAILED (exit ${outcome.code})`;
      console.log(`fuzz: ${target.padEnd(26)} ${String(outcome.runs).padStart(10)} executions  ${status}`);
    }
  };
  await Promise.all(Array.from({ length: Math.min(opts.jobs, queue.length) }, worker));
  console.log(`fuzz: ${outcomes.length} targets in ${Math.round((Date.now() - started) / 1000)} s`);

  const failed = outcomes.filter((o) => o.code !== 0);
  for (const f of failed) {
    process.stderr.write(`\n--- ${f.target} ---\n${f.log.split('\n').slice(-60).join('\n')}\n`);
    if (f.crash) process.stderr.write(`input saved as ${path.relative(ROOT, f.crash)}\n`);
  }
  if (failed.length > 0) throw new Error(`${failed.length} fuzz target(s) found a fault`);
}

main().catch((err) => {
  console.error(`morvex fuzz failed: ${err.message}`);
  process.exit(1);
});
