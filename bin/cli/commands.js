'use strict';
// The four commands of `morvex`, each a thin layer over one Analyser method:
// read the inputs, call the module's Promise form of the method with `call`
// (its progress callback and abort signal), write the output, and resolve to
// the one-line summary of what was done. Outputs are staged (io.js), so a
// failing command leaves no partial output.
const fs = require('node:fs');
const { readText, writeText, Output, STDIO } = require('./io.js');
const { splitRequests, numberedPaths } = require('./split.js');
const { cutRequestText } = require('./request_text.js');
const { aggregateThroughManifest } = require('./manifest_commands.js');

const STATUSES = ['succeeded', 'errored', 'canceled', 'expired'];

async function scan({ repo }, options, call) {
  const chunks = await analyser(options.config).scanAsync(repo, call);
  const out = writeArray(options.output, chunks, (chunk) => JSON.stringify(chunk));

  const files = new Set(chunks.map((c) => c.filePath)).size;
  const repeated = chunks.length - new Set(chunks.map((c) => c.id)).size;
  const repeats = repeated > 0 ? ` (${repeated} repeat the id of an earlier chunk)` : '';
  return `Scanned ${plural(files, 'file')} into ${plural(chunks.length, 'chunk')}${repeats}. Written to ${out.name}.`;
}

async function requests({ repo }, options, call) {
  const limits = { maxRequests: options['max-requests'], maxBytes: options['max-bytes'] };
  const text = await analyser(options.config).buildRequestsAsync(repo, call);
  const { pieces, ids } = cutRequestText(text);
  const totalBytes = Buffer.byteLength(text, 'utf8');
  const repeats = ids.length - new Set(ids).size;

  const reasons = [];
  if (repeats > 0) {
    reasons.push(`${plural(repeats, 'request')} ${repeats === 1 ? 'repeats' : 'repeat'} an earlier custom id`);
  }
  if (ids.length > limits.maxRequests) {
    reasons.push(`${ids.length} requests, more than --max-requests ${limits.maxRequests}`);
  }
  if (totalBytes > limits.maxBytes) {
    reasons.push(`${totalBytes} bytes, more than --max-bytes ${limits.maxBytes}`);
  }
  if (reasons.length === 0) {
    const out = writeText(options.output, text);
    return `Wrote ${plural(ids.length, 'request')} (${out.bytes} bytes) to ${out.name}.${staleNote(options.output, 0)}`;
  }

  const sizes = pieces.map((piece) => Buffer.byteLength(piece, 'utf8'));
  const { batches, mostRepeated } = splitRequests(ids, sizes, limits);
  if (mostRepeated > 2) {
    reasons.push(
      `one id is shared by ${mostRepeated} requests, as when many chunks start on one line of minified code`
    );
  }
  const why = reasons.join('; ');
  if (options.output === undefined || options.output === STDIO) {
    throw new Error(
      `the requests need ${batches.length} batch files (${why}); give -o <file> to write them as numbered files`
    );
  }
  const paths = numberedPaths(options.output, batches.length);
  batches.forEach((batch, n) => writeArray(paths[n], batch.map((i) => pieces[i])));
  return (
    `Wrote ${plural(ids.length, 'request')} to ${batches.length} files, ${paths[0]} to ${paths[paths.length - 1]}, ` +
    `as one batch cannot take them (${why}); no file repeats a custom id or passes ${limits.maxRequests} ` +
    `requests or ${limits.maxBytes} bytes. Submit each file as its own batch.` +
    staleNote(options.output, batches.length)
  );
}

async function aggregate(args, options, call) {
  if (options.manifest !== undefined) {
    return aggregateThroughManifest(args, options, { analyser, plural, countByStatus }, call);
  }
  const jsonl = readText(args['results.jsonl'], 'results');
  const text = await analyser(options.config).aggregateResultsAsync(args.repo, jsonl, call);
  const out = writeText(options.output, text);
  const results = JSON.parse(text);
  const unmatched = results.filter((r) => r.file_path === `unknown:${r.chunk_id}`).length;
  const hint = '(was the repository changed, or scanned with another --config?)';
  const note = unmatched > 0 ? `; ${unmatched} matched no chunk ${hint}` : '';
  return `Aggregated ${plural(results.length, 'result')}: ${countByStatus(results)}${note}. Written to ${out.name}.`;
}

async function render(args, options, call) {
  const json = readText(args['results.json'], 'results');
  // Results with lines (aggregated through a manifest) get the report that shows them.
  const withLines = /"start_line"\s*:/.test(json);
  const module = analyser();
  const text = withLines
    ? await module.renderReportAsync(json, options.format, call)
    : await module.renderOutputAsync(json, options.format, call);
  const out = writeText(options.output, text);
  const results = readResults(json);
  return (
    `Rendered ${plural(results.length, 'result')} (${countByStatus(results)}) as ${options.format}, ` +
    `${out.bytes} bytes, to ${out.name}.`
  );
}

// ---------------------------------------------------------------------------

/**
 * Writes one compact JSON array whose elements have the texts `toJson(item)`,
 * a few megabytes at a time, so that no text as large as the output is built.
 */
function writeArray(path, items, toJson = (text) => text) {
  const out = new Output(path);
  let piece = '[';
  items.forEach((item, i) => {
    piece += i === 0 ? toJson(item) : `,${toJson(item)}`;
    if (piece.length >= 1 << 22) {
      out.write(piece);
      piece = '';
    }
  });
  out.write(`${piece}]`);
  out.close();
  return out;
}

/**
 * A warning for the numbered file after the last one written (the first, when
 * one file was written): an earlier run split into more files, and submitting
 * what it left would send requests twice.
 */
function staleNote(output, written) {
  if (output === undefined || output === STDIO) return '';
  const next = numberedPaths(output, written + 1)[written];
  return fs.existsSync(next) ? ` Note: ${next} is left from an earlier run; do not submit it.` : '';
}

/** An Analyser made from --config: JSON text when it starts with "{" or "[", else a file's path. */
function analyser(config) {
  const { Analyser } = loadModule();
  if (config === undefined) return new Analyser('{}');
  if (/^\s*[[{]/.test(config)) return new Analyser(config);
  const text = readText(config, 'config file');
  try {
    return new Analyser(text);
  } catch (err) {
    err.message = `${config}: ${err.message}`;
    throw err;
  }
}

function loadModule() {
  try {
    return require('../..');
  } catch (err) {
    // The loader's own error names the platform and the command that builds a binary.
    if (err.code === 'MORVEX_NO_BINARY') throw err;
    const first = String(err.message).split('\n')[0];
    throw new Error(`cannot load the morvex module (${first}); build it with "npx morvex build"`);
  }
}

/**
 * The results that renderOutput has just accepted, for the summary. A result
 * may also be written as an array of its members (status last).
 */
function readResults(json) {
  const list = JSON.parse(json);
  return list.map((r) => (Array.isArray(r) ? { status: r[5] } : r));
}

function countByStatus(results) {
  const counts = new Map(STATUSES.map((s) => [s, 0]));
  for (const r of results) counts.set(r.status, counts.get(r.status) + 1);
  return STATUSES.map((s) => `${counts.get(s)} ${s}`).join(', ');
}

function plural(n, noun) {
  return `${n} ${noun}${n === 1 ? '' : 's'}`;
}

module.exports = { scan, requests, aggregate, render, build: () => require('./build.js').build() };
