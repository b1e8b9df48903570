'use strict';
// The options of "morvex render" and "morvex aggregate" that the reports of
// renderReport take: --min-severity, --all, --uri-base and, for the
// code-scanning log, what the request manifest tells of the run (the analysis
// mode, and where the scanned folder sits in its git work tree).
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const SEVERITIES = ['none', 'info', 'low', 'medium', 'high', 'critical'];
// What code-scanning services take in one file: 10 MB, gzip-compressed.
const MAX_COMPRESSED_BYTES = 10 * 1024 * 1024;

function checkSeverity(value, option) {
  if (value !== undefined && !SEVERITIES.includes(value)) {
    throw new Error(`${option} must be one of ${SEVERITIES.join(', ')}, not "${value}"`);
  }
  return value;
}

/** The manifest's header line (its first line), or null when unreadable. */
function manifestHeader(manifestPath) {
  const fd = fs.openSync(manifestPath, 'r');
  try {
    const buffer = Buffer.alloc(1 << 20);
    const bytes = fs.readSync(fd, buffer, 0, buffer.length, 0);
    const text = buffer.subarray(0, bytes).toString('utf8');
    const feed = text.indexOf('\n');
    return JSON.parse(feed < 0 ? text : text.slice(0, feed));
  } finally {
    fs.closeSync(fd);
  }
}

/** The path of `root` within the git work tree that holds it ("" at its top), or "" outside one. */
function pathInWorkTree(root) {
  for (let dir = path.resolve(root); ; dir = path.dirname(dir)) {
    if (fs.existsSync(path.join(dir, '.git'))) return path.relative(dir, path.resolve(root)).split(path.sep).join('/');
    if (path.dirname(dir) === dir) return '';
  }
}

/** The renderReport options of the command line's render or aggregate. */
function reportOptions(options) {
  const out = {};
  if (options['min-severity'] !== undefined) out.minSeverity = checkSeverity(options['min-severity'], '--min-severity');
  if (options.all) out.all = true;
  if (options['uri-base'] !== undefined) out.uriBase = options['uri-base'];
  if (options.manifest !== undefined && options.format === 'sarif-scan') {
    const header = manifestHeader(options.manifest);
    const mode = header && header.config && header.config.analysis_mode;
    if (typeof mode === 'string') out.analysisMode = mode;
    else if (mode && typeof mode === 'object' && Object.keys(mode).length === 1) out.analysisMode = Object.keys(mode)[0];
    if (out.uriBase === undefined && header && typeof header.root === 'string' && fs.existsSync(header.root)) {
      out.uriBase = pathInWorkTree(header.root);
    }
  }
  return out;
}

/**
 * The code-scanning log within the compressed size a service takes: rendered
 * again with fewer results (the most severe kept) while it is too large. Says
 * on standard error what was left out.
 */
async function sarifWithinLimits(render, options) {
  let text = await render(options);
  let log = JSON.parse(text);
  for (let tries = 0; tries < 8; tries++) {
    const compressed = zlib.gzipSync(text).length;
    const kept = log.runs[0].results.length;
    if (compressed <= MAX_COMPRESSED_BYTES || kept === 0) break;
    const fewer = Math.max(0, Math.floor((kept * MAX_COMPRESSED_BYTES * 0.95) / compressed));
    text = await render({ ...options, maxResults: Math.max(1, Math.min(kept - 1, fewer)) });
    log = JSON.parse(text);
  }
  const { leftOutPastLimits, leftOutWithoutSeverity, failedOrUnplaced } = log.runs[0].properties;
  const notes = [];
  if (leftOutPastLimits > 0) notes.push(`${leftOutPastLimits} results left out past the limits of one upload (the most severe kept)`);
  if (leftOutWithoutSeverity > 0) notes.push(`${leftOutWithoutSeverity} analyses state no severity and were left out (--all keeps them as notes)`);
  if (failedOrUnplaced > 0) notes.push(`${failedOrUnplaced} failed or unplaceable results are notifications, not alerts`);
  if (notes.length > 0) process.stderr.write(`Warning: ${notes.join('; ')}.\n`);
  return text;
}

/** A compact JSON array of the results of `json` that state at least `minSeverity`. */
function keptBySeverity(analyser, json, minSeverity) {
  const lines = analyser.renderReport(json, 'jsonl', { minSeverity });
  return `[${lines.split('\n').filter((line) => line !== '').join(',')}]`;
}

module.exports = { reportOptions, sarifWithinLimits, keptBySeverity, SEVERITIES };
