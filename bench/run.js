#!/usr/bin/env node
'use strict';
// `npm run bench`: measures every stage on real code and prints one figure per
// line beside its budget (the performance budget of CONVENTIONS.md).
//
//   node bench/run.js [--repetitions N] [--results N]
//
// 1. Builds the addon and the C++ benchmarks in build/ (incrementally, --bench).
// 2. Assembles the corpus in bench/corpus/ when it is absent (bench/corpus.js).
// 3. Runs the C++ stage benchmarks (chunk_bench for the scan against its ideal,
//    batch_bench, aggregate_bench and outputs_bench for the later stages)
//    where a stage must be isolated, and the JavaScript surface in child
//    processes (bench/js_surface.js) where the budget is about what a script sees.
// Every figure is the best of N repetitions, all taken in this one run. A
// benchmark never fails: a missed budget is printed, not thrown.

const { spawnSync } = require('node:child_process');
const os = require('node:os');
const path = require('node:path');
const { build, ROOT } = require('../scripts/build.js');
const { ensureCorpus, REPO } = require('./corpus.js');

const BUILD = path.join(ROOT, 'build');
const MB = 1e6;
const MIB = 1024 * 1024;

function parseArgs(argv) {
  const opts = { repetitions: 3, results: 20000 };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--repetitions') opts.repetitions = Math.max(1, Number(argv[++i]) || 1);
    else if (argv[i] === '--results') opts.results = Math.max(1, Number(argv[++i]) || 1);
    else throw new Error(`unknown argument: ${argv[i]}`);
  }
  return opts;
}

// Runs a child to completion; its standard output is the measurement. Warning
// lines on standard error are counted, anything else is kept for the error.
function child(cmd, args, env = {}) {
  const r = spawnSync(cmd, args, {
    cwd: ROOT, encoding: 'utf8', maxBuffer: 256 * MIB, env: { ...process.env, ...env },
  });
  if (r.error) throw new Error(`${cmd}: ${r.error.message}`);
  const stderr = r.stderr.split('\n');
  const warnings = stderr.filter((l) => l.startsWith('Warning: ')).length;
  if (r.status !== 0) {
    throw new Error(`${path.basename(cmd)} ${args.join(' ')} exited with ${r.status}:\n` +
      stderr.filter((l) => !l.startsWith('Warning: ')).slice(-15).join('\n'));
  }
  return { stdout: r.stdout, warnings };
}

// A Google Benchmark executable, its runs grouped by name: the best of the
// repetitions (least real time, most bytes per second) and the counters.
function googleBenchmark(name, repetitions, env) {
  const exe = path.join(BUILD, 'bench', name);
  const { stdout, warnings } = child(exe, ['--benchmark_format=json', `--benchmark_repetitions=${repetitions}`,
    '--benchmark_report_aggregates_only=false'], env);
  const runs = {};
  for (const b of JSON.parse(stdout).benchmarks) {
    if (b.run_type !== 'iteration') continue;
    const key = b.run_name.replace(/\/real_time$/, '');
    if (b.error_occurred) throw new Error(`${name} ${key}: ${b.error_message}`);
    const ms = b.real_time * { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[b.time_unit];
    const best = runs[key];
    if (!best || ms < best.ms) runs[key] = { ...b, ms };
    if (best && best.bytes_per_second > runs[key].bytes_per_second) runs[key].bytes_per_second = best.bytes_per_second;
  }
  return { runs, warnings };
}

// chunk_bench prints its figures as text: wall and CPU seconds of the parse-only
// ideal, of the cutting on one thread and of the scan, then one line per language.
function chunkBench(root, repetitions) {
  const exe = path.join(BUILD, 'bench', 'chunk_bench');
  const { stdout, warnings } = child(exe, ['--repetitions', String(repetitions), root]);
  const times = (label) => {
    const m = stdout.match(new RegExp(`^${label}:\\s+wall\\s+([\\d.]+) s\\s+cpu\\s+([\\d.]+) s`, 'm'));
    if (!m) throw new Error(`chunk_bench printed no "${label}" line:\n${stdout}`);
    return { wallMs: Number(m[1]) * 1000, cpuMs: Number(m[2]) * 1000 };
  };
  const head = stdout.match(/^corpus: (\d+) files, .*; (\d+) chunks; (\d+) workers/m);
  if (!head) throw new Error(`chunk_bench printed no corpus line:\n${stdout}`);
  const languages = [...stdout.matchAll(/^\s+(\w+)\s+\d+ files: .* = ([\d.]+) x$/gm)].map((m) => `${m[1]} ${m[2]}`);
  return {
    files: Number(head[1]), chunks: Number(head[2]), workers: Number(head[3]),
    parse: times('parse-only, 1 thread'), cut: times('cut in memory, 1 thread'), scan: times('scan \\(walk \\+ chunk_files\\)'),
    languages, warnings,
  };
}

// secrets_bench prints the detector's speed on one thread, the scan's CPU and
// wall time with and without the check, and the findings by rule.
function secretsBench(root, repetitions) {
  const exe = path.join(BUILD, 'bench', 'secrets_bench');
  const { stdout } = child(exe, ['--repetitions', String(repetitions), root]);
  const number = (label) => {
    const m = stdout.match(new RegExp(`^${label} ([\\d.]+)`, 'm'));
    if (!m) throw new Error(`secrets_bench printed no "${label}" line:\n${stdout}`);
    return Number(m[1]);
  };
  const byRule = [...stdout.matchAll(/^  (\S+)\s+(\d+)$/gm)].map((m) => `${m[1]} ${m[2]}`);
  return {
    mbs: number('detect_mb_per_s'), cpuRatio: number('scan_secrets_cpu_ratio'),
    wallRatio: number('scan_secrets_wall_ratio'), findings: number('findings'), byRule,
  };
}

function jsSurface(args) {
  const { stdout, warnings } = child(process.execPath, ['--expose-gc', path.join(__dirname, 'js_surface.js'), ...args]);
  return { ...JSON.parse(stdout), warnings };
}

const min = (list) => Math.min(...list);
const fmtS = (ms) => `${(ms / 1000).toFixed(2)} s`;
const fmtMB = (bytes) => `${(bytes / MB).toFixed(1)} MB`;
const rate = (bytes, ms) => bytes / MB / (ms / 1000);
const fmtRate = (mbs) => (mbs >= 1000 ? `${(mbs / 1000).toFixed(2)} GB/s` : `${mbs.toFixed(0)} MB/s`);

// One line: what, the figure, its budget, whether it is met, and how it was made.
function line(what, figure, budget, met, detail = '') {
  const verdict = met === undefined ? '' : met ? 'ok' : 'MISSED';
  console.log(`${what.padEnd(32)} ${figure.padStart(12)}   ${budget.padEnd(22)} ${verdict.padEnd(6)}  ${detail}`);
}

// How fast this machine hands out fresh memory: the first write to a new page
// faults into the kernel. Every stage that returns a large text pays it, so it
// is printed beside the figures.
function firstTouchRate() {
  const bytes = 64 * MIB;
  const fresh = Buffer.allocUnsafeSlow(bytes);
  let t = process.hrtime.bigint();
  fresh.fill(1);
  const freshMs = Number(process.hrtime.bigint() - t) / 1e6;
  t = process.hrtime.bigint();
  fresh.fill(2);
  const warmMs = Number(process.hrtime.bigint() - t) / 1e6;
  return { fresh: rate(bytes, freshMs), warm: rate(bytes, warmMs) };
}

function machineLoad() {
  const cores = os.availableParallelism ? os.availableParallelism() : os.cpus().length;
  const load = os.loadavg()[0];
  return { cores, load, busy: load > 0.5 };
}

function main() {
  const opts = parseArgs(process.argv.slice(2));
  const reps = opts.repetitions;
  const before = machineLoad();

  console.log('bench: building the addon and the C++ benchmarks in build/');
  build({ dir: 'build', tests: false, bench: true, targets: [], type: 'Release', sanitize: false });
  const corpus = ensureCorpus();
  const root = path.relative(ROOT, REPO);
  const roots = { quarter: path.join(root, 'half', 'quarter'), half: path.join(root, 'half'), all: root };
  for (const [language, why] of Object.entries(corpus.skipped)) console.log(`bench: no ${language} in the corpus: ${why}`);

  console.log('bench: measuring (takes a few minutes)');
  const chunk = chunkBench(REPO, reps);
  const batch = googleBenchmark('batch_bench', reps, { MORVEX_BENCH_REPO: REPO });
  const aggregate = googleBenchmark('aggregate_bench', reps, { MORVEX_BENCH_REPO: REPO });
  const outputs = googleBenchmark('outputs_bench', 1, { MORVEX_BENCH_SOURCES: REPO });
  const secrets = secretsBench(REPO, reps);
  const scans = {};
  for (const [level, dir] of Object.entries(roots)) scans[level] = jsSurface(['scan', dir, String(reps)]);
  const memory = jsSurface(['memory', root]);
  const render = jsSurface(['render', root, String(opts.results), String(reps)]);
  const manifest = jsSurface(['manifest', root, String(reps)]);
  const promises = jsSurface(['async', root, String(reps)]);
  const after = machineLoad();
  const touch = firstTouchRate();

  const workers = chunk.workers;
  const sourceBytes = corpus.bytes.all;
  const idealMs = chunk.parse.wallMs / workers;
  const languages = Object.keys(corpus.languages).length;
  console.log('');
  console.log(`corpus: ${chunk.files} files, ${fmtMB(sourceBytes)} of real source in ${languages} languages ` +
    `(${root}), ${chunk.chunks} chunks; ${workers} workers; best of ${reps}`);
  // The load after the run counts the benchmark's own threads; only the load before tells of other work.
  const busy = before.busy;
  console.log(`machine: load average ${before.load.toFixed(2)} before, ${after.load.toFixed(2)} after (with this run), ` +
    `${before.cores} cores${busy ? ' (other work was running: the figures are noisy)' : ' (quiet)'}; ` +
    `first write to fresh memory ${fmtRate(touch.fresh)}, to memory already mapped ${fmtRate(touch.warm)}`);
  console.log('');

  console.log(`${'stage'.padEnd(32)} ${'figure'.padStart(12)}   ${'budget'.padEnd(22)} ${''.padEnd(6)}  how`);
  // scan
  const scanRatio = chunk.scan.wallMs / idealMs;
  line('scan, wall time vs ideal', `${scanRatio.toFixed(2)} ×`, '<= 1.15 ×', scanRatio <= 1.15,
    `scan ${fmtS(chunk.scan.wallMs)}; ideal ${fmtS(idealMs)} = ${fmtS(chunk.parse.wallMs)} parse-only on 1 thread / ${workers}`);
  line('  CPU time vs parse-only', `${(chunk.scan.cpuMs / chunk.parse.cpuMs).toFixed(2)} ×`, '(load-proof)', undefined,
    `the work a scan adds to parsing: scan ${fmtS(chunk.scan.cpuMs)} cpu, parse-only ${fmtS(chunk.parse.cpuMs)} cpu`);
  line('  parse+cut vs parse, 1 thread', `${(chunk.cut.cpuMs / chunk.parse.cpuMs).toFixed(2)} ×`, '(cpu)', undefined,
    chunk.languages.join(', '));

  // the secret check
  line('secret check, 1 thread', fmtRate(secrets.mbs), '>= 300 MB/s', secrets.mbs >= 300,
    'find_secrets over every file of the corpus, CPU time');
  line('  scan with the check', `${secrets.cpuRatio.toFixed(3)} ×`, '<= 1.05 ×', secrets.cpuRatio <= 1.05,
    `scan CPU time with / without the check (wall ${secrets.wallRatio.toFixed(3)} ×); ` +
    `${secrets.findings} findings${secrets.byRule.length ? `: ${secrets.byRule.join(', ')}` : ''}`);

  const all = scans.all;
  const jsScanMs = min(all.scanMs);
  const coreScanMs = min(all.coreMs);
  const jsShare = Math.max(0, (jsScanMs - coreScanMs) / jsScanMs);
  line('scan, JavaScript chunk objects', `${(100 * jsShare).toFixed(1)} %`, '<= 10 % of scan()', jsShare <= 0.10,
    `scan() ${fmtS(jsScanMs)}; the same scan without objects (aggregateResults(repo, '')) ${fmtS(coreScanMs)}`);
  const objectsCpuMs = Math.max(0, min(all.scanCpuMs) - min(all.coreCpuMs));
  line('  chunk objects, CPU time', fmtS(objectsCpuMs), '(load-proof)', undefined,
    `CPU of scan() less CPU of the same scan without objects, all threads; ${(objectsCpuMs * 1000 / all.chunks).toFixed(1)} µs a chunk`);
  line('  scan() vs ideal', `${(jsScanMs / idealMs).toFixed(2)} ×`, '', undefined, 'the whole JavaScript call');

  // buildRequests and aggregateResults, without their scans
  // These two benchmarks count bytes against CPU time; the wall-time rate is shown beside.
  // The addon writes the request JSON straight from the chunks (build_requests_json).
  const br = batch.runs.BM_BuildRequestsJson;
  const direct = batch.runs.BM_BuildRequestsJsonDirect;
  const brRate = direct.bytes_per_second / MB;
  line('buildRequests, JSON written', fmtRate(brRate), '>= 1 GB/s', brRate >= 1000,
    `${br.MB.toFixed(1)} MB of JSON for ${br.chunks} chunks, CPU time (wall ${fmtRate(br.MB / (direct.ms / 1000))}); ` +
    'build_requests_json, as the addon calls it');
  line('  through the request list', fmtRate(br.bytes_per_second / MB), '', undefined,
    `build_requests + requests_to_json, CPU time (wall ${fmtRate(br.MB / (br.ms / 1000))})`);
  const ag = aggregate.runs.BM_Aggregate;
  const agRate = ag.bytes_per_second / MB;
  line('aggregateResults, without scan', fmtRate(agRate), '>= 300 MB/s', agRate >= 300,
    `${ag.MB.toFixed(1)} MB of JSON Lines read, CPU time (wall ${fmtRate(ag.MB / (ag.ms / 1000))}); ` +
    `${ag.lines} service-shaped lines for the corpus's chunks`);

  // renderOutput
  for (const [format, r] of Object.entries(render.formats)) {
    const jsRate = rate(r.bytes, min(r.ms));
    const cpp = outputs.runs[`BM_Render/${format}`];
    const alone = cpp ? `; rendering alone (C++) ${fmtRate(cpp.bytes_per_second / MB)}` : '';
    line(`renderOutput ${format}`, fmtRate(jsRate), '>= 500 MB/s', jsRate >= 500,
      `${fmtMB(r.bytes)} of output in ${fmtS(min(r.ms))} from ${fmtMB(render.resultsJsonBytes)} of results JSON ` +
      `(${render.results} results)${alone}`);
  }

  // through the request manifest
  const joinRate = rate(manifest.resultsBytes, min(manifest.joinMs));
  line('aggregateWithManifest', fmtRate(joinRate), '>= 300 MB/s', joinRate >= 300,
    `${fmtMB(manifest.resultsBytes)} of results JSON Lines joined through ${fmtMB(manifest.manifestBytes)} of manifest ` +
    `(${manifest.chunks} results) in ${fmtS(min(manifest.joinMs))}; aggregateResults with its scan ${fmtS(min(manifest.scanMs))}`);
  const cliRatio = min(manifest.cliScanMs) / min(manifest.cliManifestMs);
  line('morvex aggregate --manifest', `${cliRatio.toFixed(1)} ×`, '>= 20 × faster', cliRatio >= 20,
    `${fmtS(min(manifest.cliManifestMs))} against ${fmtS(min(manifest.cliScanMs))} for "morvex aggregate <repo>", ` +
    'each a process of its own');

  // memory
  const memBudget = 3 * sourceBytes + 64 * MIB;
  line('scan(), peak resident memory', fmtMB(memory.peakBytes), `<= ${fmtMB(memBudget)}`, memory.peakBytes <= memBudget,
    `${(memory.peakBytes / sourceBytes).toFixed(2)} × the ${fmtMB(sourceBytes)} of source; budget 3 × source + 64 MiB; ` +
    `node with the addon loaded ${fmtMB(memory.beforeBytes)}`);

  // Promise forms
  const asyncRatio = min(promises.asyncMs) / min(promises.scanMs);
  line('scanAsync, wall time vs scan', `${asyncRatio.toFixed(3)} ×`, '<= 1.05 ×', asyncRatio <= 1.05,
    `scanAsync() ${fmtS(min(promises.asyncMs))}, scan() ${fmtS(min(promises.scanMs))}, interleaved`);
  const progressCost = min(promises.progressMs) / min(promises.asyncMs) - 1;
  line('  progress callbacks, cost', `${(100 * progressCost).toFixed(1)} %`, '<= 1 %', progressCost <= 0.01,
    `scanAsync() with onProgress ${fmtS(min(promises.progressMs))} (${promises.reports} reports) against without`);
  const delay = min(promises.delayMs);
  line('  event-loop delay, largest', `${delay.toFixed(1)} ms`, '<= 20 ms', delay <= 20,
    `monitorEventLoopDelay up to the last progress report; runs: ${promises.delayMs.map((d) => d.toFixed(1)).join(', ')} ms`);
  line('  final conversion', `${min(promises.conversionMs).toFixed(0)} ms`, '(not in the delay)', undefined,
    `${promises.chunks} chunk objects made on the JavaScript thread in one task, as scan() makes them`);
  const abortMs = Math.max(...promises.abortMs);
  line('  abort() to rejection', `${abortMs.toFixed(0)} ms`, '<= 100 ms', abortMs <= 100,
    `the slowest of ${promises.abortMs.length} scans aborted between 5 % and 80 % of their run: ` +
    `${promises.abortMs.map((d) => d.toFixed(0)).join(', ')} ms`);

  // growth
  const per = {};
  for (const level of ['quarter', 'half', 'all']) {
    const ms = min(scans[level].scanMs);
    per[level] = { ms, bytes: corpus.bytes[level] };
    line(`scan() on ${{ quarter: '1/4', half: '1/2', all: 'all' }[level]} of the corpus`, fmtRate(rate(corpus.bytes[level], ms)),
      '', undefined, `${fmtS(ms)} for ${fmtMB(corpus.bytes[level])}, ${scans[level].chunks} chunks`);
  }
  const bytesGrowth = per.all.bytes / per.quarter.bytes;
  const growth = (per.all.ms / per.quarter.ms) / bytesGrowth;
  const coreGrowth = (min(scans.all.coreMs) / min(scans.quarter.coreMs)) / bytesGrowth;
  line('  growth from 1/4 to all', `${growth.toFixed(2)} ×`, 'linear (<= 1.10 ×)', growth <= 1.10,
    `time × ${(per.all.ms / per.quarter.ms).toFixed(2)} for bytes × ${bytesGrowth.toFixed(2)}; ` +
    `the scan without chunk objects grows ${coreGrowth.toFixed(2)} × linear`);

  const warnings = chunk.warnings + Object.values(scans).reduce((n, s) => n + s.warnings, 0);
  if (warnings > 0) console.log(`\n${warnings} warning lines on standard error (files that could not be chunked)`);
}

try {
  main();
} catch (err) {
  console.error(`bench failed: ${err.message}`);
  process.exit(1);
}
