#!/usr/bin/env node
'use strict';
// `npm test`: checks the includes against ARCHITECTURE.md's layers
// (scripts/check_layers.js), builds what changed (the addon and the C++ tests, in the same
// build folder `npm install` used), runs the C++ tests with ctest, then the
// JavaScript tests with node's test runner.
//
//   node scripts/test.js [--sanitize]   --sanitize: in build-sanitize/, the C++
//                                       tests and the addon built with ASan and
//                                       UBSan; ctest, then the JavaScript tests
//                                       of SANITIZED_JS_TESTS against that addon
//
// An addon built with AddressSanitizer cannot load into a plain node unless
// the sanitizer's runtime is loaded first: node runs with LD_PRELOAD naming
// the runtime the addon links, and with leak detection off, as node itself
// leaves memory to the system at exit. Each test file is given the addon on
// its own command line (test/fixtures/addon_under_test.js).
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { parseArgs } = require('node:util');
const { build, ROOT } = require('./build.js');
const { run, cpuCount } = require('./lib/process.js');

// The JavaScript tests run against the sanitized addon: the lifetimes of what
// the binding hands to JavaScript, where a fault is a use after free that a
// plain build may survive.
const SANITIZED_JS_TESTS = ['test/async_callbacks.test.js', 'test/closing.test.js'];

function main() {
  const { values } = parseArgs({ args: process.argv.slice(2), options: { sanitize: { type: 'boolean', default: false } } });
  const sanitize = values.sanitize;
  const dir = sanitize ? 'build-sanitize' : 'build';
  const jobs = String(cpuCount());
  // The layering of ARCHITECTURE.md, before anything is built.
  run(process.execPath, [path.join(ROOT, 'scripts', 'check_layers.js')], { cwd: ROOT });
  if (sanitize) {
    build({ dir, tests: true, bench: false, targets: [], type: 'RelWithDebInfo', sanitize: true });
  } else {
    build({ dir, tests: true, bench: false, targets: [], type: 'Release', sanitize: false });
  }
  run('ctest', ['--test-dir', path.join(ROOT, dir), '--output-on-failure', '-j', jobs], { cwd: ROOT });
  if (sanitize) {
    runSanitizedJsTests(path.join(ROOT, dir));
  } else {
    run(process.execPath, ['--test', 'test/'], { cwd: ROOT });
  }
}

function runSanitizedJsTests(buildDir) {
  const addon = path.join(buildDir, 'morvex_node.node');
  const env = {
    LD_PRELOAD: sanitizerRuntime(addon, buildDir),
    // Later options win: the caller's, with leak detection off for node.
    ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'detect_leaks=0'].filter(Boolean).join(':'),
    UBSAN_OPTIONS: [process.env.UBSAN_OPTIONS, 'print_stacktrace=1'].filter(Boolean).join(':'),
  };
  for (const file of SANITIZED_JS_TESTS) run(process.execPath, [file, '--addon', addon], { cwd: ROOT, env });
}

// The AddressSanitizer runtime the addon was linked with (gcc names it among
// the addon's libraries), else the one its compiler names.
function sanitizerRuntime(addon, buildDir) {
  if (process.platform !== 'linux') throw new Error('the sanitized addon is tested on Linux only');
  const ldd = spawnSync('ldd', [addon], { encoding: 'utf8' });
  const linked = /^\s*libasan\S*\s+=>\s+(\S+)/m.exec(ldd.stdout || '');
  if (linked) return linked[1];
  const cache = fs.readFileSync(path.join(buildDir, 'CMakeCache.txt'), 'utf8');
  const compiler = /^CMAKE_CXX_COMPILER:\w+=(.+)$/m.exec(cache)[1];
  for (const name of ['libasan.so', `libclang_rt.asan-${process.arch === 'x64' ? 'x86_64' : process.arch}.so`]) {
    const asked = spawnSync(compiler, [`-print-file-name=${name}`], { encoding: 'utf8' });
    const file = (asked.stdout || '').trim();
    if (path.isAbsolute(file) && fs.existsSync(file)) return file;
  }
  throw new Error(`cannot find the AddressSanitizer runtime of ${addon}`);
}

try {
  main();
} catch (err) {
  console.error(`morvex tests failed: ${err.message}`);
  process.exit(1);
}
