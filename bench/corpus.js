#!/usr/bin/env node
'use strict';
// Assembles the benchmark corpus: real third-party source in the eight
// languages, copied into bench/corpus/repo/ (git-ignored, never committed).
//
//   node bench/corpus.js [--force] [--mb <megabytes per language>] [--no-install]
//
// Where the code comes from:
//   typescript, javascript  npm packages installed into bench/corpus/scratch/npm
//   python                  the standard library of a Debian python3.x package
//   go                      the Go standard library (Debian golang-<ver>-src / golang-src)
//   rust                    crates shipped by Debian librust-*-dev packages (and rust-src if installed)
//   ruby                    the Ruby standard library (Debian libruby<ver>)
//   java                    the JDK's src.zip (Debian openjdk-<ver>-source, or any JDK's lib/src.zip)
//   php                     /usr/share/php, filled by Debian php-* library packages
// When a language's Debian package is missing, it is installed with apt-get
// (as root, or through sudo when that needs no password; --no-install turns this
// off); a language whose source is still absent is skipped with a message
// naming the package that provides it.
//
// Real repositories are not all small hand-written files: beside the typical
// files (up to the budget per language), each language keeps up to LARGE_FILES
// files over 1 MiB (a multi-MB compiler in one file, generated tables) and up to
// LONG_LINE_FILES files with long lines (tables, data), and test folders stay
// in. These are the files that drive a scan's memory.
//
// One folder per language (repo/<language>/), so that each language can be
// scanned alone; inside it the files are dealt to three nested levels in turn
// (quarter, half, top, top), so that one corpus gives three sizes:
//   repo/<language>/half/quarter/  a quarter of the language's files
//   repo/<language>/half/          a half (its own quarter plus quarter/)
//   repo/<language>/               everything

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const util = require('node:util');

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
  // Its compiler ships as one 9 MB JavaScript file of ordinary (not minified) code.
  typescript: '5.9.3',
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

// Test data of compilers and interpreters holds deliberately broken files;
// vendored copies would count the same code twice. Test folders stay in.
const SKIPPED_DIRS = new Set(['testdata', 'site-packages', 'dist-packages', 'node_modules', 'vendor', 'fixtures']);
// A typical file: at most 1 MiB, lines of at most 200 bytes on average.
const LARGE_BYTES = 1 << 20;
const LONG_MEAN_LINE = 200;
// The exceptions kept per language beside the typical files (outside their
// budget): large files, largest first, while they add up to at most
// LARGE_BUDGET; long-lined files of typical size, largest first.
const LARGE_FILES = 2;
const LARGE_BUDGET = 12e6;
const LONG_LINE_FILES = 3;
const MAX_FILE_BYTES = 16 << 20;

function parseArgs(argv) {
  const { values } = util.parseArgs({
    args: argv,
    options: {
      force: { type: 'boolean', default: false },
      'no-install': { type: 'boolean', default: false },
      mb: { type: 'string', default: '5' },
    },
  });
  const opts = { force: values.force, mbPerLanguage: Number(values.mb), install: !values['no-install'] };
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

// 'typical', 'large' (over 1 MiB), 'long' (long lines), or null for a file left
// out (empty, too large or not UTF-8).
function kindOf(text) {
  if (text.length === 0 || text.length > MAX_FILE_BYTES) return null;
  try {
    utf8.decode(text);
  } catch {
    return null;
  }
  if (text.length > LARGE_BYTES) return 'large';
  let lines = 1;
  for (let i = 0; i < text.length; i++) if (text[i] === 10) lines++;
  return text.length / lines > LONG_MEAN_LINE ? 'long' : 'typical';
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

function jdkZips() {
  return [...expand('/usr/lib/jvm/openjdk-*/src.zip'), ...expand('/usr/lib/jvm/*/lib/src.zip')];
}

function javaRoots() {
  const zips = jdkZips();
  if (zips.length === 0) return { error: 'no JDK src.zip found; install it with: apt-get install openjdk-17-source unzip' };
  const zip = fs.realpathSync(zips[0]);
  const dir = path.join(SCRATCH, 'java');
  // The core packages, and the charset tables generated into Java source.
  const wanted = [...['util', 'lang', 'io', 'time', 'net', 'nio', 'text'].map((p) => `java.base/java/${p}`), 'java.base/sun/nio/cs'];
  if (!wanted.every((p) => isDir(path.join(dir, p)))) {
    fs.mkdirSync(dir, { recursive: true });
    const r = run('unzip', ['-q', '-o', zip, ...wanted.map((p) => `${p}/*`), '-d', dir]);
    if (!r.ok) return { error: `cannot unpack ${zip} (${r.message}); the unzip command is needed (apt-get install unzip)` };
  }
  const pkg = debianPackages([zip]);
  return { roots: wanted.map((p) => path.join(dir, p)).filter(isDir), origin: `${pkg.length ? `Debian ${pkg[0]}` : 'a JDK not from Debian'}: ${zip}` };
}

// Each language: where its code is, whether it is there, and the Debian
// packages that bring it (for the automatic install).
const LANGUAGES = {
  typescript: { locate: () => npmRoots(['rxjs/src', 'zod/src', 'effect/src']) },
  javascript: { locate: () => npmRoots(['webpack/lib', 'lodash', 'typescript/lib']) },
  python: {
    locate: () => debianRoots(['/usr/lib/python3.*'], 'libpython3-stdlib'),
    present: () => expand('/usr/lib/python3.*/os.py').length > 0,
    packages: ['libpython3-stdlib'],
  },
  go: {
    locate: () => debianRoots(['/usr/share/go-*/src', '/usr/lib/go/src'], 'golang-src'),
    present: () => [...expand('/usr/share/go-*/src'), ...expand('/usr/lib/go/src')].some(isDir),
    packages: ['golang-src'],
  },
  rust: {
    locate: () => debianRoots(['/usr/share/cargo/registry', '/usr/src/rustc-*/library'], 'librust-syn-dev librust-regex-dev (or rust-src)'),
    present: () => isDir('/usr/share/cargo/registry') || expand('/usr/src/rustc-*/library').some(isDir),
    packages: ['librust-syn-dev', 'librust-regex-dev'],
  },
  ruby: {
    locate: () => debianRoots(['/usr/lib/ruby/[0-9]*', '/usr/lib/ruby/vendor_ruby'], 'libruby'),
    present: () => expand('/usr/lib/ruby/[0-9]*').some(isDir),
    packages: ['libruby'],
  },
  java: {
    locate: javaRoots,
    present: () => jdkZips().length > 0 && run('unzip', ['-v']).ok,
    packages: () => [jdkSourcePackage(), ...(run('unzip', ['-v']).ok ? [] : ['unzip'])].filter(Boolean),
  },
  php: {
    locate: () => debianRoots(['/usr/share/php'], 'php-symfony-console php-composer-class-map-generator (any php-* library package)'),
    present: () => isDir('/usr/share/php/Symfony') || isDir('/usr/share/php/Composer'),
    packages: ['php-symfony-console', 'php-composer-class-map-generator'],
  },
};

// The newest openjdk-<n>-source the package lists know.
function jdkSourcePackage() {
  const r = run('apt-cache', ['search', '--names-only', '^openjdk-[0-9]+-source$']);
  const names = (r.ok ? r.stdout : '').split('\n').map((l) => l.split(' ')[0]).filter(Boolean);
  names.sort((a, b) => Number(b.split('-')[1]) - Number(a.split('-')[1]));
  return names[0] || 'openjdk-17-source';
}

// How to run apt-get here: directly as root, through sudo when it needs no
// password, or not at all.
function aptPrefix() {
  if (process.platform !== 'linux' || !run('apt-get', ['--version']).ok) return null;
  if (process.getuid && process.getuid() === 0) return [];
  if (run('sudo', ['-n', 'true']).ok) return ['sudo', '-n'];
  return null;
}

// Installs the Debian packages of the languages whose code is missing. Says
// what it did; a failure only leaves those languages out.
function installMissing() {
  const missing = Object.entries(LANGUAGES).filter(([, l]) => l.present && !l.present());
  if (missing.length === 0) return;
  const packages = [...new Set(missing.flatMap(([, l]) => (typeof l.packages === 'function' ? l.packages() : l.packages)))];
  const names = missing.map(([n]) => n).join(', ');
  const prefix = aptPrefix();
  if (!prefix) {
    console.log(`corpus: no source for ${names}; apt-get is not usable here (needs root or password-less sudo): ` +
      `apt-get install ${packages.join(' ')}`);
    return;
  }
  const [cmd, ...pre] = [...prefix, 'apt-get'];
  const env = { ...process.env, DEBIAN_FRONTEND: 'noninteractive' };
  const install = () => run(cmd, [...pre, 'install', '-y', '-qq', '--no-install-recommends', ...packages], { env });
  console.log(`corpus: no source for ${names}; running: ${prefix.concat('apt-get').join(' ')} install ${packages.join(' ')}`);
  let r = install();
  if (!r.ok) {
    console.log('corpus: apt-get install failed; running apt-get update and trying again');
    run(cmd, [...pre, 'update', '-qq'], { env });
    r = install();
  }
  console.log(r.ok ? `corpus: installed ${packages.join(' ')}` : `corpus: apt-get install failed: ${r.message}`);
}

// --- assembly ------------------------------------------------------------------

// The files of one language: up to LARGE_FILES large and LONG_LINE_FILES
// long-lined files (largest first), then typical files in path order until
// they fill the budget.
function select(roots, extension, budget) {
  const picked = [];
  const exceptions = { large: [], long: [] };
  let bytes = 0;
  let dropped = 0;
  const typical = [];
  for (const root of roots) {
    const label = root.split(path.sep).slice(-2).join('-').replace(/[^A-Za-z0-9._-]/g, '_');
    for (const file of listSources(root, extension)) {
      const size = fs.statSync(file).size;
      const entry = { root, label, file, size };
      if (size > LARGE_BYTES) exceptions.large.push(entry);
      else typical.push(entry);
    }
  }
  const take = (entry, text) => {
    picked.push({ ...entry, text });
    bytes += text.length;
  };
  const limits = { large: LARGE_FILES, long: LONG_LINE_FILES };
  const kept = { large: 0, long: 0 };
  exceptions.large.sort((a, b) => b.size - a.size);
  let largeBytes = 0;
  for (const entry of exceptions.large) {
    if (kept.large >= limits.large) break;
    if (largeBytes + entry.size > LARGE_BUDGET) continue;
    const text = fs.readFileSync(entry.file);
    if (kindOf(text) !== 'large') {
      dropped++;
      continue;
    }
    take(entry, text);
    largeBytes += text.length;
    kept.large++;
  }
  // Long-lined files among the typical sizes, largest first; the rest in order.
  for (const entry of [...typical].sort((a, b) => b.size - a.size)) {
    if (kept.long >= limits.long) break;
    const text = fs.readFileSync(entry.file);
    if (kindOf(text) === 'long') {
      take(entry, text);
      kept.long++;
      entry.taken = true;
    }
  }
  let typicalBytes = 0;
  for (const entry of typical) {
    if (entry.taken) continue;
    if (typicalBytes >= budget) break;
    const text = fs.readFileSync(entry.file);
    const kind = kindOf(text);
    if (kind !== 'typical') {
      dropped++;
      continue;
    }
    take(entry, text);
    typicalBytes += text.length;
  }
  picked.sort((a, b) => (a.file < b.file ? -1 : a.file > b.file ? 1 : 0));
  return { picked, bytes, dropped, kept };
}

function assemble(opts) {
  const budget = opts.mbPerLanguage * 1e6;
  fs.rmSync(REPO, { recursive: true, force: true });
  if (opts.install !== false) installMissing();
  const manifest = { languages: {}, skipped: {}, bytes: { quarter: 0, half: 0, all: 0 }, files: { quarter: 0, half: 0, all: 0 } };

  for (const [language, { locate }] of Object.entries(LANGUAGES)) {
    const found = locate();
    if (found.error || found.roots.length === 0) {
      const why = found.error || 'no source folder found';
      console.log(`corpus: ${language.padEnd(10)} skipped: ${why}`);
      manifest.skipped[language] = why;
      continue;
    }
    const base = path.join(REPO, language);
    const levels = [path.join(base, 'half', 'quarter'), path.join(base, 'half'), base, base];
    const { picked, bytes, dropped, kept } = select(found.roots, EXTENSIONS[language], budget);
    const used = new Set();  // top folders (or files) of each root that gave files
    let largest = 0;
    picked.forEach(({ root, label, file, text }, files) => {
      const level = files % 4;
      const dest = path.join(levels[level], label, path.relative(root, file));
      fs.mkdirSync(path.dirname(dest), { recursive: true });
      fs.writeFileSync(dest, text);
      largest = Math.max(largest, text.length);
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
    });
    if (found.debian) {
      const pkgs = debianPackages([...used]);
      found.origin = `${pkgs.length ? `Debian ${pkgs.length > 6 ? `${pkgs.slice(0, 6).join(', ')} and ${pkgs.length - 6} more` : pkgs.join(', ')}` : 'files'} in ${found.origin}`;
    }
    manifest.languages[language] = { files: picked.length, bytes, largest, large: kept.large, longLines: kept.long, origin: found.origin };
    console.log(`corpus: ${language.padEnd(10)} ${String(picked.length).padStart(5)} files ${(bytes / 1e6).toFixed(1).padStart(5)} MB ` +
      `(${kept.large} over 1 MiB, ${kept.long} with long lines, largest ${(largest / 1e6).toFixed(1)} MB) from ${found.origin}` +
      `${dropped ? ` (${dropped} non-UTF-8 or surplus large/long-lined files left out)` : ''}`);
  }
  fs.writeFileSync(MANIFEST, `${JSON.stringify(manifest, null, 2)}\n`);
  console.log(`corpus: ${manifest.files.all} files, ${(manifest.bytes.all / 1e6).toFixed(1)} MB in ${path.relative(process.cwd(), REPO)}`);
  return manifest;
}

// The manifest of an assembled corpus, building it first when absent.
function ensureCorpus(opts = { force: false, mbPerLanguage: 5, install: true }) {
  if (!opts.force && fs.existsSync(MANIFEST) && isDir(REPO)) {
    const manifest = JSON.parse(fs.readFileSync(MANIFEST, 'utf8'));
    // A corpus of an older layout is rebuilt: one with the levels above the
    // languages (repo/half/), or one made before large files were kept (its
    // manifest gives no largest file per language).
    const current = !isDir(path.join(REPO, 'half')) &&
      Object.entries(manifest.languages).every(([l, m]) => isDir(path.join(REPO, l)) && m.largest !== undefined);
    if (current) return manifest;
  }
  return assemble(opts);
}

module.exports = { ensureCorpus, REPO, CORPUS, LANGUAGES };

if (require.main === module) {
  try {
    ensureCorpus({ ...parseArgs(process.argv.slice(2)), force: true });
  } catch (err) {
    console.error(`corpus failed: ${err.message}`);
    process.exit(1);
  }
}
