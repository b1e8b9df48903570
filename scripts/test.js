#!/usr/bin/env node
'use strict';
// `npm test`: builds what changed (the addon and the C++ tests, in the same
// build folder `npm install` used), runs the C++ tests with ctest, then the
// JavaScript tests with node's test runner.
//
//   node scripts/test.js [--sanitize]   --sanitize: the C++ tests only, built
//                                       with ASan and UBSan in build-sanitize/
const path = require('node:path');
const { parseArgs } = require('node:util');
const { build, ROOT } = require('./build.js');
const { run, cpuCount } = require('./lib/process.js');

function main() {
  const { values } = parseArgs({ args: process.argv.slice(2), options: { sanitize: { type: 'boolean', default: false } } });
  const sanitize = values.sanitize;
  const dir = sanitize ? 'build-sanitize' : 'build';
  const jobs = String(cpuCount());
  if (sanitize) {
    build({ dir, tests: true, bench: false, targets: [], type: 'RelWithDebInfo', sanitize: true });
  } else {
    build({ dir, tests: true, bench: false, targets: [], type: 'Release', sanitize: false });
  }
  run('ctest', ['--test-dir', path.join(ROOT, dir), '--output-on-failure', '-j', jobs], { cwd: ROOT });
  if (!sanitize) run(process.execPath, ['--test', 'test/'], { cwd: ROOT });
}

try {
  main();
} catch (err) {
  console.error(`morvex tests failed: ${err.message}`);
  process.exit(1);
}
