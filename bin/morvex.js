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
// a bad command line and 128 + the signal's number when a signal stopped the
// run (130 for Ctrl-C, 143 for SIGTERM, 129 for SIGHUP). Output files appear
// only when the command succeeds. Control characters in the lines on standard
// error (from file names) are shown as escapes.
const { constants } = require('node:os');
const { parseCommandLine, UsageError } = require('./cli/usage.js');
const commands = require('./cli/commands.js');
const atomicFiles = require('./cli/atomic_files.js');
const { ProgressLine } = require('./cli/progress_line.js');
const { shown } = require('./cli/terminal_text.js');

const EXIT_FAILED = 1;
const EXIT_USAGE = 2;

// Ctrl-C (SIGINT), SIGTERM (a cancelled job, `timeout`) and SIGHUP (a closed
// terminal) abort the module's work through this signal, and the run ends as
// a failure does, removing the staged outputs; it also ends the wait for the
// reader of an output FIFO. A second signal ends the process at once, still
// removing the staged outputs.
const interrupt = new AbortController();
atomicFiles.stopOn(interrupt.signal);
let stoppedBy = null;
for (const name of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(name, () => {
    if (interrupt.signal.aborted) {
      stopped();
      process.exit(process.exitCode);
    }
    stoppedBy = name;
    interrupt.abort();
  });
}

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
  if (!quiet) process.stderr.write(`${shown(summary)}\n`);
}

/** The end of a run that a signal stopped: outputs removed, one line, status 128 + the signal's number. */
function stopped() {
  atomicFiles.discard();
  if (progress) progress.clear();
  process.stderr.write(stoppedBy === 'SIGINT' ? 'morvex: interrupted\n' : `morvex: stopped by ${stoppedBy}\n`);
  process.exitCode = 128 + constants.signals[stoppedBy];
}

function fail(err) {
  if (interrupt.signal.aborted) {
    stopped();
    return;
  }
  atomicFiles.discard();
  if (progress) progress.clear();
  // One line: a line break, as every control character, shows as an escape.
  const message = shown(String(err && err.message !== undefined ? err.message : err));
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
