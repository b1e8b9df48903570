#!/usr/bin/env node
'use strict';
// Assembles the benchmark corpus: real third-party source in the eight
// languages, copied into bench/corpus/repo/ (git-ignored, never committed).
//
//   node bench/corpus.js [--force] [--mb <megabytes per language>]
//
// Where the code comes from:
//   typescript, javascript  npm packages installed into bench/corpus/scratch/npm
//   python                  the standard library of a Debian python3.x package
//   go                      the Go standard library (Debian golang-<ver>-src / golang-src)
//   rust                    crates shipped by Debian librust-*-dev packages (and rust-src if installed)
//   ruby                    the Ruby standard library (Debian libruby<ver>)
//   java                    the JDK's src.zip (Debian openjdk-<ver>-source, or any JDK's lib/src.zip)
//   php                     /usr/share/php, filled by Debian php-* library packages
// A language whose source is absent is skipped with a message naming the Debian
// package that provides it.
//
// The repository is nested so that one corpus gives three sizes:
//   repo/half/quarter/  a quarter of every language's files
//   repo/half/          a half (its own quarter plus quarter/)
//   repo/               everything
// Files are dealt to the three levels in turn (quarter, half, top, top), so each
// level holds the same mix of languages and packages.

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const CORPUS = path.join(__dirname, 'corpus');
const REPO = path.join(CORPUS, 'repo');
const SCRATCH = path.join(CORPUS, 'scratch');
const MANIFEST = path.join(CORPUS, 'manifest.json');

// Exact versions, so that two machines measure the same code.
const NPM_PACKAGES = {
  effect: '3.17.7',
  rxjs: '7.8.2',
  zod: '3.25.76',
  webpack: '5.101.0',
  lodash: '4.17.21',
};

const EXTENSIONS = {
  typescript: ['.ts'],
  javascript: ['.js'],
  python: ['.py'],
  go: ['.go'],
  rust: ['.rs'],
  ruby: ['.rb'],
  java: ['.java'],
  php: ['.php'],
};

// Test data of compilers and interpreters holds deliberately broken or
// non-UTF-8 files; vendored copies would count the same code twice.
const SKIPPED_DIRS = new Set(['testdata', 'test', 'tests', '__tests__', 'idle_test', 'site-packages',
  'dist-packages', 'node_modules', 'vendor', 'fixtures']);
// Bundled or minified files are one giant line each: real, but no repository
// under analysis is made of them.
const MAX_FILE_BYTES = 1 << 20;
const MAX_MEAN_LINE = 200;

function parseArgs(argv) {
  const opts = { force: false, mbPerLanguage: 5 };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--force') opts.force = true;
    else if (argv[i] === '--mb') opts.mbPerLanguage = Number(argv[++i]);
    else throw new Error(`unknown argument: ${argv[i]}`);
  }
  if (!(opts.mbPerLanguage > 0)) throw new Error('--mb needs a positive number');
  return opts;
}

function run(cmd, args, options = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', ...options });
  if (r.error) return { ok: false, message: r.error.message };
  if (r.status !== 0) return { ok: false, message: (r.stderr || '').trim().split('\n').slice(-3).join(' ') };
  return { ok: true, stdout: r.stdout };
}

function isDir(p) {
  try {
    return fs.statSync(p).isDirectory();
  } catch {
    return false;
  }
}

// "*" and "[0-9]" in one path component, as the shell reads them.
function globToRegExp(part) {
  let re = '';
  for (let i = 0; i < part.length; i++) {
    const c = part[i];
    if (c === '*') re += '.*';
    else if (c === '[') {
      const end = part.indexOf(']', i);
      re += part.slice(i, end + 1);
      i = end;
    } else re += c.replace(/[.+?^${}()|\\/]/g, '\\$&');
  }
  return new RegExp(`^${re}$`);
}

// Existing paths matching one wildcard component, e.g. /usr/share/go-*/src.
function expand(pattern) {
  const parts = pattern.split('/');
  let found = ['/'];
  for (const part of parts.filter(Boolean)) {
    const next = [];
    for (const base of found) {
      if (!/[*[]/.test(part)) {
        next.push(path.join(base, part));
        continue;
      }
      const re = globToRegExp(part);
      let names = [];
      try {
        names = fs.readdirSync(base);
      } catch {}
      for (const n of names.sort().reverse()) if (re.test(n)) next.push(path.join(base, n));
    }
    found = next;
  }
  return found.filter((p) => fs.existsSync(p));
}

// The Debian packages that installed some paths, when dpkg knows them.
function debianPackages(paths) {
  const r = run('dpkg', ['-S', ...paths]);
  const names = new Set();
  for (const line of (r.ok ? r.stdout : '').split('\n')) {
    const colon = line.indexOf(': ');
    if (colon > 0) for (const n of line.slice(0, colon).split(', ')) names.add(n.split(':')[0]);
  }
  return [...names].sort();
}

// Source files below `root`, sorted, filtered as above.
function listSources(root, extensions) {
  const out = [];
  const walk = (dir) => {
    let entries;
    try {
      entries = fs.readdirSync(dir, { withFileTypes: true });
    } catch {
      return;
    }
    entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const e of entries) {
      if (e.name.startsWith('.')) continue;
      const full = path.join(dir, e.name);
      if (e.isDirectory()) {
        if (!SKIPPED_DIRS.has(e.name)) walk(full);
      } else if (e.isFile() && extensions.includes(path.extname(e.name)) && !e.name.endsWith('.d.ts')) {
        out.push(full);
      }
    }
  };
  walk(root);
  return out;
}

const utf8 = new TextDecoder('utf-8', { fatal: true });

function usable(text) {
  if (text.length === 0 || text.length > MAX_FILE_BYTES) return false;
  try {
    utf8.decode(text);
  } catch {
    return false;
  }
  let lines = 1;
  for (let i = 0; i < text.length; i++) if (text[i] === 10) lines++;
  return text.length / lines <= MAX_MEAN_LINE;
}

// --- where each language comes from -------------------------------------------

function installNpm() {
  const dir = path.join(SCRATCH, 'npm');
  const want = JSON.stringify({ name: 'morvex-bench-corpus', private: true, dependencies: NPM_PACKAGES }, null, 2);
  const manifest = path.join(dir, 'package.json');
  const installed = Object.keys(NPM_PACKAGES).every((p) => isDir(path.join(dir, 'node_modules', p)));
  if (installed && fs.existsSync(manifest) && fs.readFileSync(manifest, 'utf8') === want) return { dir };
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(manifest, want);
  const pkgs = Object.entries(NPM_PACKAGES).map(([n, v]) => `${n}@${v}`).join(' ');
  console.log(`corpus: npm install ${pkgs} (into ${path.relative(process.cwd(), dir)})`);
  const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
  const r = run(npm, ['install', '--no-audit', '--no-fund', '--ignore-scripts', '--no-package-lock'], { cwd: dir });
  if (!r.ok) return { error: `npm install failed: ${r.message}` };
  return { dir };
}

function npmRoots(subdirs) {
  const npm = installNpm();
  if (npm.error) return { error: npm.error };
  const roots = subdirs.map((s) => path.join(npm.dir, 'node_modules', s)).filter(isDir);
  return { roots, origin: `npm ${subdirs.map((s) => s.split('/')[0]).filter((v, i, a) => a.indexOf(v) === i)
    .map((n) => `${n}@${NPM_PACKAGES[n]}`).join(', ')}` };
}

function debianRoots(patterns, hint) {
  // One version of each kind of root: the newest, which expand lists first.
  const roots = patterns.map((p) => expand(p).filter(isDir)[0]).filter(Boolean);
  if (roots.length === 0) return { error: `not found; install it with: apt-get install ${hint}` };
  return { roots, origin: `${roots.join(', ')}`, debian: true };
}

function javaRoots() {
  const zips = [...expand('/usr/lib/jvm/openjdk-*/src.zip'), ...expand('/usr/lib/jvm/*/lib/src.zip')];
  if (zips.length === 0) return { error: 'no JDK src.zip found; install it with: apt-get install openjdk-17-source' };
  const zip = fs.realpathSync(zips[0]);
  const dir = path.join(SCRATCH, 'java');
  const wanted = ['util', 'lang', 'io', 'time', 'net', 'nio', 'text'].map((p) => `java.base/java/${p}`);
  if (!wanted.every((p) => isDir(path.join(dir, p)))) {
    fs.mkdirSync(dir, { recursive: true });
    const r = run('unzip', ['-q', '-o', zip, ...wanted.map((p) => `${p}/*`), '-d', dir]);
    if (!r.ok) return { error: `cannot unpack ${zip} (${r.message}); the unzip command is needed (apt-get install unzip)` };
  }
  const pkg = debianPackages([zip]);
  return { roots: wanted.map((p) => path.join(dir, p)).filter(isDir), origin: `${pkg.length ? `Debian ${pkg[0]}` : 'a JDK not from Debian'}: ${zip}` };
}

const LANGUAGES = {
  typescript: () => npmRoots(['rxjs/src', 'zod/src', 'effect/src']),
  javascript: () => npmRoots(['webpack/lib', 'lodash']),
  python: () => debianRoots(['/usr/lib/python3.*'], 'libpython3-stdlib'),
  go: () => debianRoots(['/usr/share/go-*/src', '/usr/lib/go/src'], 'golang-src'),
  rust: () => debianRoots(['/usr/share/cargo/registry', '/usr/src/rustc-*/library'], 'librust-syn-dev librust-regex-dev (or rust-src)'),
  ruby: () => debianRoots(['/usr/lib/ruby/[0-9]*', '/usr/lib/ruby/vendor_ruby'], 'libruby'),
  java: javaRoots,
  php: () => debianRoots(['/usr/share/php'], 'php-symfony-console php-composer-class-map-generator (any php-* library package)'),
};

// --- assembly ------------------------------------------------------------------

function assemble(opts) {
  const budget = opts.mbPerLanguage * 1e6;
  fs.rmSync(REPO, { recursive: true, force: true });
  const levels = [path.join(REPO, 'half', 'quarter'), path.join(REPO, 'half'), REPO, REPO];
  const manifest = { languages: {}, skipped: {}, bytes: { quarter: 0, half: 0, all: 0 }, files: { quarter: 0, half: 0, all: 0 } };

  for (const [language, locate] of Object.entries(LANGUAGES)) {
    const found = locate();
    if (found.error || found.roots.length === 0) {
      const why = found.error || 'no source folder found';
      console.log(`corpus: ${language.padEnd(10)} skipped: ${why}`);
      manifest.skipped[language] = why;
      continue;
    }
    let bytes = 0;
    let files = 0;
    let dropped = 0;
    const used = new Set();  // top folders (or files) of each root that gave files
    for (const root of found.roots) {
      // One folder per source root, named after its last two components.
      const label = root.split(path.sep).slice(-2).join('-').replace(/[^A-Za-z0-9._-]/g, '_');
      for (const file of listSources(root, EXTENSIONS[language])) {
        if (bytes >= budget) break;
        const text = fs.readFileSync(file);
        if (!usable(text)) {
          dropped++;
          continue;
        }
        const level = files % 4;
        const dest = path.join(levels[level], language, label, path.relative(root, file));
        fs.mkdirSync(path.dirname(dest), { recursive: true });
        fs.writeFileSync(dest, text);
        bytes += text.length;
        files++;
        used.add(path.join(root, path.relative(root, file).split(path.sep)[0]));
        manifest.bytes.all += text.length;
        manifest.files.all++;
        if (level <= 1) {
          manifest.bytes.half += text.length;
          manifest.files.half++;
        }
        if (level === 0) {
          manifest.bytes.quarter += text.length;
          manifest.files.quarter++;
        }
      }
    }
    if (found.debian) {
      const pkgs = debianPackages([...used]);
      found.origin = `${pkgs.length ? `Debian ${pkgs.length > 6 ? `${pkgs.slice(0, 6).join(', ')} and ${pkgs.length - 6} more` : pkgs.join(', ')}` : 'files'} in ${found.origin}`;
    }
    manifest.languages[language] = { files, bytes, origin: found.origin };
    console.log(`corpus: ${language.padEnd(10)} ${String(files).padStart(5)} files ${(bytes / 1e6).toFixed(1).padStart(5)} MB ` +
      `from ${found.origin}${dropped ? ` (${dropped} minified, oversized or non-UTF-8 files left out)` : ''}`);
  }
  fs.writeFileSync(MANIFEST, `${JSON.stringify(manifest, null, 2)}\n`);
  console.log(`corpus: ${manifest.files.all} files, ${(manifest.bytes.all / 1e6).toFixed(1)} MB in ${path.relative(process.cwd(), REPO)}`);
  return manifest;
}

// The manifest of an assembled corpus, building it first when absent.
function ensureCorpus(opts = { force: false, mbPerLanguage: 5 }) {
  if (!opts.force && fs.existsSync(MANIFEST) && isDir(REPO)) return JSON.parse(fs.readFileSync(MANIFEST, 'utf8'));
  return assemble(opts);
}

module.exports = { ensureCorpus, REPO, CORPUS };

if (require.main === module) {
  try {
    ensureCorpus({ ...parseArgs(process.argv.slice(2)), force: true });
  } catch (err) {
    console.error(`corpus failed: ${err.message}`);
    process.exit(1);
  }
}
