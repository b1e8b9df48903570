#!/usr/bin/env node
'use strict';
// Measurements through the JavaScript surface (`require('..')`), run by
// bench/run.js in a child process of their own so that one measurement's heap
// never weighs on the next. Prints one JSON object on standard output.
//
//   node --expose-gc bench/js_surface.js scan <repo> <repetitions>
//     scan() against aggregateResults(repo, ''), which runs the same scan in the
//     same addon but builds no chunk objects: the difference is the JavaScript
//     side of a scan.
//   node bench/js_surface.js memory <repo>
//     peak resident memory of one scan(), and of the process before it.
//   node --expose-gc bench/js_surface.js async <repo> <repetitions>
//     scanAsync() against scan(), interleaved: wall time with and without a
//     progress callback, the largest event-loop delay while the work runs and,
//     on its own, the final conversion into chunk objects; then the time from
//     abort() to the rejection at points spread over the scan.
//   node --expose-gc bench/js_surface.js render <repo> <results> <repetitions>
//     renderOutput() in every format, on the results of aggregateResults() over
//     service-shaped result lines for the first <results> chunks of a scan.

const { monitorEventLoopDelay } = require('node:perf_hooks');
const { Analyser } = require('..');

const FORMATS = ['json', 'jsonl', 'csv', 'markdown', 'html', 'sarif', 'vector'];

function collect() {
  if (global.gc) global.gc();
}

// Milliseconds of one call, after a collection so that the garbage of the
// previous call is not swept inside this one.
function timed(fn) {
  collect();
  const cpu = process.cpuUsage();
  const start = process.hrtime.bigint();
  const value = fn();
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  const used = process.cpuUsage(cpu);
  return { ms, cpuMs: (used.user + used.system) / 1000, value };
}

function scan(repo, repetitions) {
  const analyser = new Analyser('{}');
  const scanMs = [];
  const coreMs = [];
  const scanCpuMs = [];
  const coreCpuMs = [];
  let chunks = 0;
  // Interleaved, so that a burst of load on the machine hits both alike.
  for (let i = 0; i < repetitions; i++) {
    const s = timed(() => analyser.scan(repo));
    chunks = s.value.length;
    scanMs.push(s.ms);
    scanCpuMs.push(s.cpuMs);
    const c = timed(() => analyser.aggregateResults(repo, ''));
    coreMs.push(c.ms);
    coreCpuMs.push(c.cpuMs);
  }
  return { scanMs, coreMs, scanCpuMs, coreCpuMs, chunks };
}

function memory(repo) {
  const analyser = new Analyser('{}');
  const before = process.resourceUsage().maxRSS * 1024;
  const chunks = analyser.scan(repo);
  const after = process.resourceUsage().maxRSS * 1024;
  return { beforeBytes: before, peakBytes: after, chunks: chunks.length };
}

// One result line as the batch service writes it: mostly succeeded results,
// a few KB of Markdown quoting the chunk's code, among the message's other
// members; some errored, canceled and expired ones.
function resultLine(chunk, i) {
  let result;
  switch (i % 50) {
    case 7:
      result = { type: 'errored', error: { type: 'invalid_request_error', message: 'prompt is too long: 212345 tokens > 200000 maximum' } };
      break;
    case 19:
      result = { type: 'canceled' };
      break;
    case 31:
      result = { type: 'expired' };
      break;
    default: {
      const text = `## Summary\n\nThe ${chunk.chunkType} \`${chunk.name ?? '(anonymous)'}\` in \`${chunk.filePath}\` ` +
        `(lines ${chunk.startLine}-${chunk.endLine}) handles its inputs as shown below. It has no obvious ` +
        `defects, but “error handling” could be stricter:\n\n\`\`\`${chunk.language}\n${chunk.content.slice(0, 2400)}` +
        '\n```\n\n- Inputs: the arguments above.\n- Outputs: the returned value.\n- Concerns: none beyond the ' +
        'unchecked "undefined" case.\n';
      result = {
        type: 'succeeded',
        message: {
          id: 'msg_01XFDUDYJgAACzvnptvVoYEL', type: 'message', role: 'assistant', model: 'corvan-lumet-4-5-20251001',
          content: [{ type: 'text', text }], stop_reason: 'end_turn', stop_sequence: null,
          usage: { input_tokens: 1873, output_tokens: 412, cache_creation_input_tokens: 0, cache_read_input_tokens: 0 },
        },
      };
    }
  }
  return JSON.stringify({ custom_id: chunk.id, result });
}

function render(repo, count, repetitions) {
  const analyser = new Analyser('{}');
  const chunks = analyser.scan(repo).slice(0, count);
  const jsonl = `${chunks.map(resultLine).join('\n')}\n`;
  const resultsJson = analyser.aggregateResults(repo, jsonl);
  const formats = {};
  for (const format of FORMATS) {
    const ms = [];
    let bytes = 0;
    for (let i = 0; i < repetitions; i++) {
      const r = timed(() => analyser.renderOutput(resultsJson, format));
      bytes = Buffer.byteLength(r.value);
      ms.push(r.ms);
    }
    formats[format] = { ms, bytes };
  }
  return { results: chunks.length, resultsJsonBytes: Buffer.byteLength(resultsJson), formats };
}

// One scanAsync(): its wall time, the largest event-loop delay up to the last
// progress report (the work done), and the time from there to the resolution
// (the conversion into chunk objects, one task on the JavaScript thread).
async function asyncScan(analyser, repo, withProgress) {
  collect();
  const histogram = monitorEventLoopDelay({ resolution: 1 });
  let reports = 0;
  let doneAt = 0;
  const onProgress = (p) => {
    reports++;
    if (p.phase === 'chunk' && p.filesDone === p.filesTotal) {
      histogram.disable();
      doneAt = performance.now();
    }
  };
  const start = performance.now();
  histogram.enable();
  const chunks = await analyser.scanAsync(repo, withProgress ? { onProgress } : {});
  const end = performance.now();
  histogram.disable();
  return {
    ms: end - start,
    delayMs: histogram.max / 1e6,
    conversionMs: doneAt ? end - doneAt : 0,
    reports,
    chunks: chunks.length,
  };
}

// Milliseconds from abort() to the rejection, aborting `afterMs` into a scan.
async function abortedScan(analyser, repo, afterMs) {
  collect();
  const controller = new AbortController();
  const promise = analyser.scanAsync(repo, { signal: controller.signal });
  await new Promise((resolve) => setTimeout(resolve, afterMs));
  const start = performance.now();
  controller.abort();
  return promise.then(
    () => null,
    () => performance.now() - start,
  );
}

async function asyncForms(repo, repetitions) {
  const analyser = new Analyser('{}');
  const out = { scanMs: [], asyncMs: [], progressMs: [], delayMs: [], conversionMs: [], reports: 0, chunks: 0 };
  for (let i = 0; i < repetitions; i++) {
    out.scanMs.push(timed(() => analyser.scan(repo)).ms);
    const plain = await asyncScan(analyser, repo, false);
    const watched = await asyncScan(analyser, repo, true);
    out.asyncMs.push(plain.ms);
    out.progressMs.push(watched.ms);
    out.delayMs.push(watched.delayMs);
    out.conversionMs.push(watched.conversionMs);
    out.reports = watched.reports;
    out.chunks = watched.chunks;
  }
  const scanMs = Math.min(...out.scanMs);
  out.abortMs = [];
  for (const share of [0.05, 0.2, 0.4, 0.6, 0.8]) {
    const ms = await abortedScan(analyser, repo, share * scanMs);
    if (ms !== null) out.abortMs.push(ms);
  }
  return out;
}

function main([mode, repo, ...rest]) {
  if (mode === 'async') return asyncForms(repo, Number(rest[0] || 3));
  if (mode === 'scan') return scan(repo, Number(rest[0] || 3));
  if (mode === 'memory') return memory(repo);
  if (mode === 'render') return render(repo, Number(rest[0] || 20000), Number(rest[1] || 3));
  throw new Error(`unknown mode: ${mode}`);
}

Promise.resolve(main(process.argv.slice(2))).then((value) => process.stdout.write(`${JSON.stringify(value)}\n`));
