'use strict';
// A source file written by a script from the installed grammars: written
// again, or with --check compared with what the script would write now (the
// tests run the check, so a grammar's new version cannot leave it behind).
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..');

/** Writes `text` to `output`, or with --check in `argv` fails (exit 1) when the file differs. */
function writeOrCheck(output, text, script, argv = process.argv) {
  if (!argv.includes('--check')) {
    fs.writeFileSync(output, text);
    return;
  }
  if (fs.readFileSync(output, 'utf8') !== text) {
    console.error(`${path.relative(ROOT, output)} is out of step with the grammars: run node ${script}`);
    process.exit(1);
  }
}

module.exports = { writeOrCheck };
