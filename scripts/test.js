#!/usr/bin/env node
'use strict';
// `npm test`: builds what changed (the addon and the C++ tests, in the same
// build folder `npm install` used), runs the C++ tests with ctest, then the
// JavaScript tests with node's test runner.
//
//   node scripts/test.js [--sanitize]   --sanitize: the C++ tests only, built
//                                       with ASan and UBSan in build-sanitize/
const { spawnSync } = require('node:child_process');
const os = require('node:os');
const path = require('node:path');
const { build, ROOT } = require('./build.js');

function run(cmd, args) {
  const r = spawnSync(cmd, args, { stdio: 'inherit', cwd: ROOT });
  if (r.error) throw new Error(`${cmd}: ${r.error.message}`);
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')} exited with ${r.status}`);
}

function main() {
  const sanitize = process.argv.includes('--sanitize');
  const dir = sanitize ? 'build-sanitize' : 'build';
  const jobs = String(Math.max(1, os.availableParallelism ? os.availableParallelism() : os.cpus().length));
  if (sanitize) {
    build({ dir, tests: true, bench: false, targets: [], type: 'RelWithDebInfo', sanitize: true });
  } else {
    build({ dir, tests: true, bench: false, targets: [], type: 'Release', sanitize: false });
  }
  run('ctest', ['--test-dir', path.join(ROOT, dir), '--output-on-failure', '-j', jobs]);
  if (!sanitize) run(process.execPath, ['--test', 'test/']);
}

try {
  main();
} catch (err) {
  console.error(`morvex tests failed: ${err.message}`);
  process.exit(1);
}
