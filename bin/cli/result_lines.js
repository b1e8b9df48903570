'use strict';
// Naming the line of a results file that does not read: the module's Error
// carries the line (1-based) in `line`, and the command puts the file before
// it, as compilers do ("results.jsonl:14: Failed to parse JSONL line: ...").

/** The module's message, led by "<file>:<line>: " when a line of `file` is at fault. */
function withLineNumber(err, file) {
  if (typeof err.line !== 'number' || err.line < 1) return err.message;
  return `${file}:${err.line}: ${err.message}`;
}

module.exports = { withLineNumber };
