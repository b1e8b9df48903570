'use strict';
// The package as a user gets it: packs the main and the platform tarballs with
// `npm run package`, installs them into fresh projects offline, and checks that
// the install only copies files (no script, no compiler, no warning), that the
// tree is sound, and that require, import and the CLI work with the prebuilt
// binary. Then the other road: the main tarball alone, one clear error, and
// `npx morvex build` compiling the packed sources into a binary that scans.
//
// Slow (a release build when nothing is cached, and one build from the packed
// sources), so `npm test` skips it: `npm run test:install` and .ci/run run it.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { readTarGz } = require('../lib/tar.js');

const ROOT = path.join(__dirname, '..');
const ENABLED = process.env.npm_lifecycle_event === 'test:install' || process.env.MORVEX_INSTALL_TEST === '1';
const SKIP = !ENABLED ? 'run by "npm run test:install"' : process.platform !== 'linux' ? 'reads /proc/self/maps' : false;

const INSTALL_BUDGET_MS = 10_000;
// The prebuilt binary holds eighteen grammars' tables: at most 40 MB installed
// and 10 MB packed; the main package, with the packed sources, at most 6 MB packed.
const MB = 1024 * 1024;
const PLATFORM_INSTALLED_BUDGET = 40 * MB;
const PLATFORM_PACKED_BUDGET = 10 * MB;
const MAIN_PACKED_BUDGET = 6 * MB;
// What an install must never start: compilers and build tools.
const BUILD_TOOLS = ['cc', 'c++', 'gcc', 'g++', 'clang', 'clang++', 'cmake', 'make', 'ninja', 'node-gyp', 'node-gyp-build'];

let work; // temporary folder: tarballs, npm cache, projects
let mainTarball;
let platformTarball;
let shims; // a folder of stand-ins for BUILD_TOOLS that log their call and fail
let shimLog;

// Without the variables of the `npm run` this test may run under, which would
// point a nested npm at the checkout.
const ENV = Object.fromEntries(Object.entries(process.env).filter(([name]) => !/^npm_/i.test(name)));

function run(cmd, args, options = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', env: ENV, ...options });
  if (r.error) throw r.error;
  return r;
}

function npm(args, cwd, env = ENV) {
  return run('npm', args, { cwd, env });
}

/** A fresh project with a small repository to scan in it. */
function newProject(name) {
  const dir = path.join(work, name);
  fs.mkdirSync(path.join(dir, 'repo'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name, version: '1.0.0', private: true }));
  fs.writeFileSync(path.join(dir, 'repo', 'shapes.py'), 'class Square:\n    def area(self):\n        return 4\n');
  fs.writeFileSync(path.join(dir, 'repo', 'util.js'), 'function twice(x) {\n  return 2 * x;\n}\n');
  return dir;
}

/** npm install of the given tarballs, offline, with the build tools replaced by the shims. */
function install(name, tarballs, flags = []) {
  const dir = newProject(name);
  fs.writeFileSync(shimLog, '');
  const env = { ...ENV, PATH: `${shims}${path.delimiter}${ENV.PATH}` };
  const started = process.hrtime.bigint();
  const r = npm(['install', '--offline', '--cache', path.join(work, 'cache'), ...flags, ...tarballs], dir, env);
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  const output = `${r.stdout}${r.stderr}`;
  assert.equal(r.status, 0, output);
  return { dir, ms, output, toolCalls: fs.readFileSync(shimLog, 'utf8') };
}

/** Loads morvex in `dir` as a user's script does; returns the chunk names and the .node files mapped. */
function requireIn(dir) {
  const script = `
    const { Analyser } = require('morvex');
    const chunks = new Analyser('{}').scan('repo');
    const maps = require('node:fs').readFileSync('/proc/self/maps', 'utf8').split('\\n')
      .map((line) => line.split(/\\s+/).pop()).filter((file) => file.endsWith('.node'));
    console.log(JSON.stringify({ names: chunks.map((c) => c.name).sort(), binaries: [...new Set(maps)] }));`;
  const r = run(process.execPath, ['-e', script], { cwd: dir });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

function installedSize(dir) {
  let total = 0;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const file = path.join(dir, entry.name);
    total += entry.isDirectory() ? installedSize(file) : fs.statSync(file).size;
  }
  return total;
}

const INSTALL_SCRIPTS = ['preinstall', 'install', 'postinstall', 'prepare'];

describe('the packed package, installed', { skip: SKIP }, () => {
  before(() => {
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'morvex-install-'));
    shims = path.join(work, 'shims');
    shimLog = path.join(work, 'tool-calls.log');
    fs.mkdirSync(shims);
    for (const tool of BUILD_TOOLS) {
      fs.writeFileSync(path.join(shims, tool), `#!/bin/sh\necho "${tool} $*" >> '${shimLog}'\nexit 1\n`, { mode: 0o755 });
    }
    const r = run(process.execPath, [path.join(ROOT, 'scripts', 'package.js'), '--out', path.join(work, 'dist')], {
      cwd: ROOT,
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    assert.equal(r.status, 0, 'npm run package failed');
    // Its last lines name the tarballs: "<path>\t<size> bytes".
    const tarballs = r.stdout.split('\n').filter((line) => /\.tgz\t\d+ bytes$/.test(line)).map((line) => line.split('\t')[0]);
    mainTarball = tarballs.find((file) => /[/\\]morvex-\d[^/\\]*\.tgz$/.test(file));
    platformTarball = tarballs.find((file) => file !== mainTarball);
    assert.ok(mainTarball && platformTarball, r.stdout);
  });

  after(() => {
    if (work) fs.rmSync(work, { recursive: true, force: true });
  });

  const variants = [
    { name: 'plain', flags: [] },
    { name: 'strict', flags: ['--strict-allow-scripts'] },
    { name: 'ignore-scripts', flags: ['--ignore-scripts'] },
  ];
  for (const { name, flags } of variants) {
    it(`installs with the prebuilt binary and runs nothing (npm install ${flags.join(' ')})`, (t) => {
      if (name === 'strict' && npm(['config', 'get', 'strict-allow-scripts'], work).stdout.trim() === 'undefined') {
        t.skip('this npm has no strict install-script mode');
        return;
      }
      const { dir, ms, output, toolCalls } = install(`project-${name}`, [mainTarball, platformTarball], flags);
      t.diagnostic(`npm install ${[...flags, 'morvex.tgz', 'platform.tgz'].join(' ')}: ${Math.round(ms)} ms`);
      assert.ok(ms <= INSTALL_BUDGET_MS, `the install took ${Math.round(ms)} ms`);
      assert.equal(toolCalls, '', 'a build tool was called during the install');
      assert.deepEqual(output.split('\n').filter((line) => /^npm warn/i.test(line)), []);

      const ls = npm(['ls', '--all'], dir);
      assert.equal(ls.status, 0, `${ls.stdout}${ls.stderr}`);

      const modules = path.join(dir, 'node_modules');
      const platformDir = fs.readdirSync(path.join(modules, '@morvex')).map((p) => path.join(modules, '@morvex', p));
      assert.equal(platformDir.length, 1);
      for (const pkg of [path.join(modules, 'morvex'), platformDir[0]]) {
        const { scripts = {} } = JSON.parse(fs.readFileSync(path.join(pkg, 'package.json'), 'utf8'));
        assert.deepEqual(INSTALL_SCRIPTS.filter((s) => scripts[s]), [], `${pkg} has an install script`);
      }
      // Only the two packages: no tree-sitter binding, no grammar package, nothing built.
      assert.deepEqual(fs.readdirSync(modules).filter((n) => !n.startsWith('.')).sort(), ['@morvex', 'morvex']);
      assert.ok(!fs.existsSync(path.join(modules, 'morvex', 'build')));
      const mainSize = installedSize(path.join(modules, 'morvex'));
      const platformSize = installedSize(platformDir[0]);
      const [mainPacked, platformPacked] = [mainTarball, platformTarball].map((file) => fs.statSync(file).size);
      t.diagnostic(`morvex: ${mainPacked} bytes packed, ${mainSize} installed; ` +
        `${path.basename(platformDir[0])}: ${platformPacked} bytes packed, ${platformSize} installed`);
      assert.ok(platformSize <= PLATFORM_INSTALLED_BUDGET, `the platform package takes ${platformSize} bytes installed`);
      assert.ok(platformPacked <= PLATFORM_PACKED_BUDGET, `the platform package is ${platformPacked} bytes packed`);
      assert.ok(mainPacked <= MAIN_PACKED_BUDGET, `the main package is ${mainPacked} bytes packed`);

      const loaded = requireIn(dir);
      assert.deepEqual(loaded.names, ['Square', 'area', 'twice']);
      assert.deepEqual(loaded.binaries, [fs.realpathSync(path.join(platformDir[0], 'morvex.node'))]);

      const esm = run(process.execPath, ['--input-type=module', '-e', "import { Analyser } from 'morvex'; import m from 'morvex'; console.log(new Analyser('{}').scan('repo').length, m.Analyser === Analyser)"], { cwd: dir });
      assert.equal(esm.stdout.trim(), '3 true', esm.stderr);

      // One chunk per definition, as the module cut them above (the tool's default cuts every line once).
      const cli = run('npx', ['--offline', 'morvex', 'scan', 'repo', '--chunking', 'definitions'], { cwd: dir });
      assert.equal(cli.status, 0, cli.stderr);
      assert.equal(JSON.parse(cli.stdout).length, 3);
    });
  }

  it('links the C++ runtime in: the prebuilt binary needs only the C library', (t) => {
    const binary = path.join(work, 'prebuilt.node');
    const packed = readTarGz(fs.readFileSync(platformTarball)).find((f) => f.name === 'package/morvex.node');
    fs.writeFileSync(binary, packed.data);
    const readelf = run('readelf', ['-d', '-S', '--dyn-syms', '-W', binary], { stdio: ['ignore', 'pipe', 'pipe'] });
    if (readelf.status !== 0) {
      t.skip('readelf is not available');
      return;
    }
    const needed = [...readelf.stdout.matchAll(/\(NEEDED\).*\[(.*)\]/g)].map((m) => m[1]);
    assert.deepEqual(needed.filter((lib) => !/^(libc|libm|libpthread|libdl|ld-linux[^.]*)\.so/.test(lib)), []);
    assert.doesNotMatch(readelf.stdout, /\.symtab/); // stripped
    const glibc = [...new Set([...readelf.stdout.matchAll(/GLIBC_(\d+\.\d+)/g)].map((m) => m[1]))];
    glibc.sort((a, b) => a.localeCompare(b, 'en', { numeric: true }));
    t.diagnostic(`newest glibc symbol version the prebuilt binary needs: ${glibc.at(-1)}`);
  });

  describe('without a prebuilt binary', () => {
    let dir;
    before(() => {
      ({ dir } = install('project-source', [mainTarball]));
    });

    it('says which platform lacks a binary and which command builds one, from require and from the CLI', () => {
      const r = run(process.execPath, ['-e', "try { require('morvex') } catch (e) { console.log(JSON.stringify({ code: e.code, message: e.message })) }"], { cwd: dir });
      const err = JSON.parse(r.stdout);
      assert.equal(err.code, 'MORVEX_NO_BINARY');
      assert.match(err.message, /^no prebuilt morvex binary is installed for linux-x64 \(glibc\); .*"npx morvex build"/);

      const cli = run('npx', ['--offline', 'morvex', 'scan', 'repo', '--chunking', 'definitions'], { cwd: dir });
      assert.equal(cli.status, 1);
      assert.deepEqual(cli.stderr.trim().split('\n'), [`morvex: ${err.message}`]);
    });

    it('says in one line what "morvex build" needs when CMake is missing', () => {
      const onlyNode = path.join(work, 'only-node');
      fs.mkdirSync(onlyNode, { recursive: true });
      fs.symlinkSync(process.execPath, path.join(onlyNode, 'node'));
      const r = run(process.execPath, [path.join(dir, 'node_modules', 'morvex', 'bin', 'morvex.js'), 'build'], {
        cwd: dir,
        env: { ...ENV, PATH: onlyNode },
      });
      assert.equal(r.status, 1);
      assert.deepEqual(r.stderr.trim().split('\n'), [
        'morvex: building the addon needs CMake 3.19 or later and a C++20 compiler: cmake was not found',
      ]);
    });

    it('builds a binary from the packed sources with "npx morvex build"', (t) => {
      const started = Date.now();
      const r = run('npx', ['--offline', 'morvex', 'build'], { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
      assert.equal(r.status, 0, r.stderr);
      t.diagnostic(`npx morvex build: ${Math.round((Date.now() - started) / 1000)} s`);
      const built = path.join(dir, 'node_modules', 'morvex', 'build');
      assert.deepEqual(fs.readdirSync(built), ['morvex_node.node']); // the binary alone, no build leftovers

      const loaded = requireIn(dir);
      assert.deepEqual(loaded.names, ['Square', 'area', 'twice']);
      assert.deepEqual(loaded.binaries, [fs.realpathSync(path.join(built, 'morvex_node.node'))]);
    });
  });
});
