#!/usr/bin/env node
'use strict';
// `npm run package`: the two tarballs a release of this platform publishes,
// from a checkout with its devDependencies installed (`npm ci`):
//   dist/morvex-<version>.tgz               the module, the CLI, the sources of
//                                           the addon and, compressed, the
//                                           third-party C sources it builds from
//   dist/morvex-<platform>-<version>.tgz    @morvex/<platform>: the addon built
//                                           here, Release, stripped, with the
//                                           C++ runtime linked in
// Each machine of the release matrix (lib/platform.js) runs this and publishes
// its platform tarball; one of them publishes the main tarball. Neither package
// has an install script: a user's `npm install` copies files and runs nothing.
//
//   node scripts/package.js [--out <folder>]   (default dist/)
//
// Plain `npm pack` in the checkout is refused (the prepack script calls this
// with --prepack): it would miss the third-party sources and the platform
// packages.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { parseArgs } = require('node:util');
const { build, ROOT } = require('./build.js');
const { thirdPartyPackages, archiveFiles, licencesText } = require('./third_party.js');
const { packTarBr } = require('../lib/tar.js');
const { PLATFORMS, candidates, packageName } = require('../lib/platform.js');

const RELEASE_BUILD = 'build-release';
const LICENCES = 'THIRD_PARTY_LICENSES.md';

function npm(args, cwd) {
  const r = spawnSync(process.platform === 'win32' ? 'npm.cmd' : 'npm', args, { cwd, encoding: 'utf8', shell: process.platform === 'win32' });
  if (r.error) throw new Error(`npm: ${r.error.message}`);
  if (r.status !== 0) throw new Error(`npm ${args.join(' ')} exited with ${r.status}: ${r.stderr.trim()}`);
  return r.stdout;
}

/** Packs the package in `dir` into `out`; returns the tarball's path. */
function pack(dir, out) {
  const [info] = JSON.parse(npm(['pack', '--json', '--ignore-scripts', '--pack-destination', out], dir));
  return path.join(out, info.filename);
}

/** The matrix row of this machine (its C library decides between the two Linux rows). */
function thisPlatform() {
  const rows = candidates();
  if (process.platform === 'linux') {
    const glibc = process.report.getReport().header.glibcVersionRuntime;
    const row = rows.find((p) => p.libc === (glibc ? 'glibc' : 'musl'));
    if (row) return { ...row, glibc };
  } else if (rows.length === 1) {
    return rows[0];
  }
  throw new Error(`${process.platform}-${process.arch} is not in the release matrix (lib/platform.js)`);
}

function platformPackage(platform, version, licences, stage) {
  build({
    dir: RELEASE_BUILD,
    targets: ['morvex_node'],
    type: 'Release',
    cmakeArgs: ['-DMORVEX_STRIP=ON', '-DMORVEX_STATIC_RUNTIME=ON'],
  });
  const root = require(path.join(ROOT, 'package.json'));
  const where = platform.glibc ? `${platform.os}-${platform.cpu}, glibc ${platform.glibc} or later` : platform.key;
  const manifest = {
    name: packageName(platform),
    version,
    description: `The native addon of morvex, prebuilt for ${where}.`,
    main: 'morvex.node',
    files: ['morvex.node', LICENCES],
    os: [platform.os],
    cpu: [platform.cpu],
    ...(platform.libc ? { libc: [platform.libc] } : {}),
    license: root.license,
    homepage: root.homepage,
    repository: root.repository,
    engines: root.engines,
  };
  fs.mkdirSync(stage, { recursive: true });
  fs.writeFileSync(path.join(stage, 'package.json'), `${JSON.stringify(manifest, null, 2)}\n`);
  fs.copyFileSync(path.join(ROOT, RELEASE_BUILD, 'morvex_node.node'), path.join(stage, 'morvex.node'));
  fs.copyFileSync(path.join(ROOT, 'LICENSE'), path.join(stage, 'LICENSE'));
  fs.writeFileSync(path.join(stage, LICENCES), licences);
  fs.writeFileSync(
    path.join(stage, 'README.md'),
    `# ${manifest.name}\n\n${manifest.description} Installed by \`npm install morvex\` on this platform; not meant to be installed on its own.\n`,
  );
}

function mainPackage(version, packages, licences, stage) {
  // The files that package.json's "files" names, as npm would pack them from the checkout.
  const [listing] = JSON.parse(npm(['pack', '--dry-run', '--json', '--ignore-scripts'], ROOT));
  for (const { path: rel } of listing.files) {
    if (rel === 'package.json') continue;
    fs.mkdirSync(path.dirname(path.join(stage, rel)), { recursive: true });
    fs.copyFileSync(path.join(ROOT, rel), path.join(stage, rel));
  }
  fs.mkdirSync(path.join(stage, 'vendor'), { recursive: true });
  fs.writeFileSync(path.join(stage, 'vendor', 'sources.tar.br'), packTarBr(archiveFiles(packages)));
  fs.writeFileSync(path.join(stage, LICENCES), licences);

  // A user needs no script and no development package; each platform package is optional.
  const manifest = { ...require(path.join(ROOT, 'package.json')) };
  for (const key of ['scripts', 'devDependencies', 'overrides', 'allowScripts']) delete manifest[key];
  manifest.optionalDependencies = Object.fromEntries(PLATFORMS.map((p) => [packageName(p), version]));
  fs.writeFileSync(path.join(stage, 'package.json'), `${JSON.stringify(manifest, null, 2)}\n`);
}

function main(argv) {
  const { values } = parseArgs({ args: argv, options: { out: { type: 'string', default: 'dist' }, prepack: { type: 'boolean' } } });
  if (values.prepack) {
    throw new Error('pack with "npm run package", which writes the main and the platform tarballs to dist/');
  }
  const out = path.resolve(values.out);
  const { version } = require(path.join(ROOT, 'package.json'));
  const platform = thisPlatform();
  const packages = thirdPartyPackages();
  const licences = licencesText(packages);

  const stage = path.join(out, 'stage');
  fs.rmSync(stage, { recursive: true, force: true });
  platformPackage(platform, version, licences, path.join(stage, platform.key));
  mainPackage(version, packages, licences, path.join(stage, 'morvex'));
  const tarballs = [pack(path.join(stage, 'morvex'), out), pack(path.join(stage, platform.key), out)];
  fs.rmSync(stage, { recursive: true, force: true });
  for (const file of tarballs) process.stdout.write(`${file}\t${fs.statSync(file).size} bytes\n`);
}

try {
  main(process.argv.slice(2));
} catch (err) {
  console.error(`morvex package failed: ${err.message}`);
  process.exit(1);
}
