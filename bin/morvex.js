#!/usr/bin/env node
'use strict';
// morvex: the command-line tool over the four stages of the module.
//
//   morvex scan <repo>                          the chunks, as JSON
//   morvex requests <repo>                      the batch requests, as JSON
//   morvex aggregate <repo> <results.jsonl>     the analysis results, as JSON
//   morvex render <results.json> --format <f>   a report
//
// Output goes to standard output or to -o <file>; a one-line summary, warnings
// and errors go to standard error. An error is one line, without a stack
// trace; the exit status is 1 when the job failed and 2 for a bad command line.
const { parseCommandLine, UsageError } = require('./cli/usage.js');
const commands = require('./cli/commands.js');

const EXIT_FAILED = 1;
const EXIT_USAGE = 2;

function main(argv) {
  const line = parseCommandLine(argv);
  if (line.help) {
    process.stdout.write(`${line.help}\n`);
  } else if (line.version) {
    process.stdout.write(`${require('../package.json').version}\n`);
  } else {
    const summary = commands[line.command](line.args, line.options);
    process.stderr.write(`${summary}\n`);
  }
}

function fail(err) {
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
  if (err.code === 'EPIPE') process.exit(process.exitCode || 0);
  fail(err);
  process.exit(process.exitCode);
});

try {
  main(process.argv.slice(2));
} catch (err) {
  fail(err);
}
