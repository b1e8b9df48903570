#!/usr/bin/env node
'use strict';
// morvex: the command-line tool over the four stages of the module.
//
//   morvex scan <repo>                          the chunks, as JSON
//   morvex requests <repo>                      the batch requests, as JSON, and their manifest
//   morvex plan <repo>                          what requests would send, and its estimated cost
//   morvex aggregate <repo> <results.jsonl>     the analysis results, as JSON
//   morvex render <results.json> --format <f>   a report
//
// Output goes to standard output or to -o <file>; a one-line summary, warnings
// and errors go to standard error, with a progress line while the module works
// when standard error is a terminal (or with --progress). An error is one
// line, without a stack trace; the exit status is 1 when the job failed, 2 for
// a bad command line and 130 when Ctrl-C stopped the run. Output files appear
// only when the command succeeds.
const { parseCommandLine, UsageError } = require('./cli/usage.js');
const commands = require('./cli/commands.js');
const atomicFiles = require('./cli/atomic_files.js');
const { ProgressLine } = require('./cli/progress_line.js');

const EXIT_FAILED = 1;
const EXIT_USAGE = 2;
const EXIT_INTERRUPTED = 130;

// Ctrl-C aborts the module's work through this signal; a second one ends the
// process at once, still removing the staged outputs.
const interrupt = new AbortController();
process.on('SIGINT', () => {
  if (interrupt.signal.aborted) {
    atomicFiles.discard();
    process.exit(EXIT_INTERRUPTED);
  }
  interrupt.abort();
});

let progress = null;

async function main(argv) {
  const line = parseCommandLine(argv);
  if (line.help) {
    process.stdout.write(`${line.help}\n`);
    return;
  }
  if (line.version) {
    process.stdout.write(`${require('../package.json').version}\n`);
    return;
  }
  const { quiet, progress: forced } = line.options;
  if (forced || (process.stderr.isTTY && !quiet)) progress = new ProgressLine(process.stderr);
  const call = { signal: interrupt.signal, onProgress: progress ? (p) => progress.update(p) : undefined };
  const summary = await commands[line.command](line.args, line.options, call);
  // Ctrl-C while the outputs were being written still counts.
  interrupt.signal.throwIfAborted();
  atomicFiles.commit();
  if (progress) progress.clear();
  if (!quiet) process.stderr.write(`${summary}\n`);
}

function fail(err) {
  atomicFiles.discard();
  if (progress) progress.clear();
  if (interrupt.signal.aborted) {
    process.stderr.write('morvex: interrupted\n');
    process.exitCode = EXIT_INTERRUPTED;
    return;
  }
  const message = String(err && err.message !== undefined ? err.message : err).replace(/[\r\n]+/g, ' ');
  if (err instanceof UsageError) {
    const help = err.command ? `morvex ${err.command} --help` : 'morvex --help';
    process.stderr.write(`morvex: ${message} (see "${help}")\n`);
    process.exitCode = EXIT_USAGE;
  } else {
    process.stderr.write(`morvex: ${message}\n`);
    process.exitCode = EXIT_FAILED;
  }
}

// A reader that stops early (`morvex scan . | head`) is not a failure of ours.
process.stdout.on('error', (err) => {
  if (err.code === 'EPIPE') {
    atomicFiles.discard();
    process.exit(process.exitCode || 0);
  }
  fail(err);
  process.exit(process.exitCode);
});

main(process.argv.slice(2)).catch(fail);
