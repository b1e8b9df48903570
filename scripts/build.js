#!/usr/bin/env node
'use strict';
// Configures and builds the native code with CMake. `npm install` in a checkout
// runs it with no arguments (the prepare script) and gets the addon
// build/morvex_node.node; the test and benchmark scripts call it with --tests
// or --bench and reuse the same build folder, so a second call only rebuilds
// what changed.
//
//   node scripts/build.js [--dir <folder>] [--tests] [--bench] [--target <name>]...
//                         [--type Release|Debug|RelWithDebInfo] [--sanitize] [--fuzz]
//
// --sanitize builds with ASan and UBSan (the C++ tests, and the addon, which
// loads into node only with the sanitizer's runtime preloaded: see
// scripts/test.js); --fuzz builds the libFuzzer targets with clang, and no
// addon.
//
// Every third-party source comes from npm packages found with require.resolve:
// the Node-API headers, the tree-sitter runtime and the eight grammars (an
// installed package passes the copy it carries instead: bin/cli/build.js).

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const util = require('node:util');
const { run, cpuCount } = require('./lib/process.js');

const ROOT = path.resolve(__dirname, '..');

// One grammar package per language, with the folder of its parser.c: the list
// the C++ language table is checked against.
const GRAMMARS = require('../src/core/chunk/grammars.json');

function packageDir(name) {
  try {
    return path.dirname(require.resolve(`${name}/package.json`, { paths: [ROOT] }));
  } catch {
    // Packages whose "exports" hide package.json: walk up from the entry point.
    let dir = path.dirname(require.resolve(name, { paths: [ROOT] }));
    while (!fs.existsSync(path.join(dir, 'package.json'))) {
      const parent = path.dirname(dir);
      if (parent === dir) throw new Error(`cannot locate the npm package ${name}`);
      dir = parent;
    }
    return dir;
  }
}

// Every option of a build, defaulted: what `npm install` builds.
function withDefaults(opts) {
  // sources: where the third-party sources are (default: npmSources());
  // cmakeArgs: more -D settings for the configure step.
  const defaults = { dir: 'build', tests: false, bench: false, targets: [], type: 'Release', sanitize: false, fuzz: false };
  return { ...defaults, sources: null, cmakeArgs: [], ...opts };
}

function parseArgs(argv) {
  const { values } = util.parseArgs({
    args: argv,
    options: {
      dir: { type: 'string' },
      tests: { type: 'boolean' },
      bench: { type: 'boolean' },
      target: { type: 'string', multiple: true },
      type: { type: 'string' },
      sanitize: { type: 'boolean' },
      fuzz: { type: 'boolean' },
    },
  });
  const { target, ...rest } = values;
  return withDefaults({ ...rest, targets: target ?? [] });
}

function has(cmd) {
  return spawnSync(cmd, ['--version'], { stdio: 'ignore' }).status === 0;
}

// Where the third-party sources are in a checkout: inside the npm packages.
// An installed package brings its own copy instead (see bin/cli/build.js).
function npmSources() {
  const grammars = {};
  for (const grammar of GRAMMARS) grammars[grammar.name] = path.join(packageDir(grammar.package), grammar.src);
  return {
    nodeApiHeaders: path.join(packageDir('node-api-headers'), 'include'),
    treeSitter: path.join(packageDir('tree-sitter'), 'vendor/tree-sitter/lib'),
    grammars,
  };
}

function configureArgs(opts) {
  const buildDir = path.resolve(ROOT, opts.dir);
  const args = ['-S', ROOT, '-B', buildDir, `-DCMAKE_BUILD_TYPE=${opts.type}`];
  const cache = path.join(buildDir, 'CMakeCache.txt');
  // The generator of an existing build folder cannot change; only pick one for a new folder.
  if (!fs.existsSync(cache) && has('ninja')) args.push('-G', 'Ninja');
  if (has('ccache')) {
    args.push('-DCMAKE_C_COMPILER_LAUNCHER=ccache', '-DCMAKE_CXX_COMPILER_LAUNCHER=ccache');
  }
  const sources = opts.sources || npmSources();
  args.push(`-DMORVEX_NODE_API_HEADERS=${sources.nodeApiHeaders}`);
  args.push(`-DMORVEX_TREE_SITTER_DIR=${sources.treeSitter}`);
  for (const [lang, dir] of Object.entries(sources.grammars)) args.push(`-DMORVEX_GRAMMAR_${lang}=${dir}`);
  args.push(`-DMORVEX_TESTS=${opts.tests ? 'ON' : 'OFF'}`);
  args.push(`-DMORVEX_BENCH=${opts.bench ? 'ON' : 'OFF'}`);
  args.push(`-DMORVEX_SANITIZE=${opts.sanitize ? 'ON' : 'OFF'}`);
  args.push(`-DMORVEX_FUZZ=${opts.fuzz ? 'ON' : 'OFF'}`);
  args.push(`-DMORVEX_NODE=${opts.fuzz ? 'OFF' : 'ON'}`);
  args.push(`-DMORVEX_WERROR=${process.env.CI ? 'ON' : 'OFF'}`);
  args.push(...opts.cmakeArgs);
  return args;
}

function build(options) {
  const opts = withDefaults(options);
  // The compiler of a build folder is fixed when it is first configured; the
  // fuzz targets need clang's libFuzzer.
  run('cmake', configureArgs(opts), { cwd: ROOT, env: opts.fuzz ? { CC: 'clang', CXX: 'clang++' } : {} });
  const targets = opts.targets.length > 0 ? opts.targets : opts.tests || opts.bench ? ['all'] : ['morvex_node'];
  const buildArgs = ['--build', path.resolve(ROOT, opts.dir), '--parallel', String(cpuCount())];
  for (const t of targets) buildArgs.push('--target', t);
  run('cmake', buildArgs, { cwd: ROOT });
}

module.exports = { build, packageDir, npmSources, GRAMMARS, ROOT };

if (require.main === module) {
  try {
    build(parseArgs(process.argv.slice(2)));
  } catch (err) {
    console.error(`morvex build failed: ${err.message}`);
    process.exit(1);
  }
}
