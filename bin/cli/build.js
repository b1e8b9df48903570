'use strict';
// `morvex build`: compiles the addon on this machine, for a platform without a
// prebuilt binary. An installed package builds from the C sources it carries
// (vendor/sources.tar.br, unpacked into a temporary folder that is removed
// afterwards) and keeps only the binary, build/morvex_node.node, which the
// module loads before any prebuilt one. A checkout of the repository builds
// from its npm packages into build/, as `npm install` does.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const scripts = require('../../scripts/build.js');
const { unpackTarBr } = require('../../lib/tar.js');
const { LOCAL_BUILD } = require('../../lib/addon.js');

const ARCHIVE = path.join(scripts.ROOT, 'vendor', 'sources.tar.br');
const NEEDS = 'building the addon needs CMake 3.19 or later and a C++20 compiler';

// Compiles only with a C++20 compiler and library: concepts, <span>, starts_with.
const CXX20_PROBE = `#include <concepts>
#include <span>
#include <string_view>
template <std::integral T> constexpr T twice(T v) { return v * 2; }
int main() { int a[2] = {1, 2}; std::span<int> s(a); return std::string_view("ab").starts_with('a') ? twice(int(s.size())) : 0; }
`;

/** What is missing to build, as one phrase, or null when nothing is. */
function missingTool() {
  const cmake = spawnSync('cmake', ['--version'], { encoding: 'utf8' });
  if (cmake.error || cmake.status !== 0) return 'cmake was not found';
  const version = /cmake version (\d+)\.(\d+)/.exec(cmake.stdout);
  if (version && (Number(version[1]) < 3 || (Number(version[1]) === 3 && Number(version[2]) < 19))) {
    return `cmake ${version[1]}.${version[2]} is too old`;
  }
  // CMake finds the Visual C++ compiler and its build tool on its own; elsewhere
  // look for what CMake would pick.
  if (process.platform === 'win32') return null;
  if (!['ninja', 'make'].some((tool) => !spawnSync(tool, ['--version'], { stdio: 'ignore' }).error)) {
    return 'neither make nor ninja was found';
  }
  const compilers = process.env.CXX ? [process.env.CXX] : ['c++', 'g++', 'clang++'];
  for (const cxx of compilers) {
    const [cmd, ...args] = cxx.trim().split(/\s+/);
    const r = spawnSync(cmd, [...args, '-std=c++20', '-fsyntax-only', '-x', 'c++', '-'], { input: CXX20_PROBE, stdio: ['pipe', 'ignore', 'ignore'] });
    if (r.error && r.error.code === 'ENOENT') continue;
    return r.status === 0 ? null : `${cxx} cannot compile C++20`;
  }
  return `no C++ compiler was found (${compilers.join(', ')}; or set CXX)`;
}

/** The sources of the archive, unpacked below `dir`, as scripts/build.js takes them. */
function unpackSources(dir) {
  unpackTarBr(fs.readFileSync(ARCHIVE), dir);
  const manifest = JSON.parse(fs.readFileSync(path.join(dir, 'sources.json'), 'utf8'));
  const grammars = {};
  for (const [lang, rel] of Object.entries(manifest.grammars)) grammars[lang] = path.join(dir, rel);
  return {
    nodeApiHeaders: path.join(dir, manifest.nodeApiHeaders),
    treeSitter: path.join(dir, manifest.treeSitter),
    grammars,
  };
}

function build() {
  const missing = missingTool();
  if (missing) throw new Error(`${NEEDS}: ${missing}`);
  if (!fs.existsSync(ARCHIVE)) {
    scripts.build({});
    return `Built ${LOCAL_BUILD} from the npm packages of the checkout.`;
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'morvex-build-'));
  try {
    const sources = unpackSources(path.join(work, 'sources'));
    // A compiler cache, if there is one, then finds the same compilations in every temporary folder.
    if (!process.env.CCACHE_BASEDIR) process.env.CCACHE_BASEDIR = work;
    process.stderr.write('morvex: compiling the addon and its eight grammars; this takes a few minutes on a small machine\n');
    scripts.build({
      dir: path.join(work, 'build'),
      sources,
      targets: ['morvex_node'],
      cmakeArgs: ['-DMORVEX_STRIP=ON', '-DMORVEX_WERROR=OFF'],
    });
    fs.mkdirSync(path.dirname(LOCAL_BUILD), { recursive: true });
    // Copied under another name and renamed, so that no one loads half a file.
    const partial = `${LOCAL_BUILD}.${process.pid}.partial`;
    fs.copyFileSync(path.join(work, 'build', 'morvex_node.node'), partial);
    fs.renameSync(partial, LOCAL_BUILD);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
  return `Built ${LOCAL_BUILD} from the sources in the package.`;
}

module.exports = { build, missingTool };
