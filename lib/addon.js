'use strict';
// Finds and loads the native addon. A binary built on this machine comes first:
// build/morvex_node.node, written by `npm install` in a checkout of the
// repository or by `npx morvex build` in an installed package. Otherwise the
// prebuilt binary of this platform, from its optional dependency
// @morvex/<platform>. Where neither loads, one error says which platform
// lacks a binary and how to build one.
const fs = require('node:fs');
const path = require('node:path');
const { candidates, packageName, platformLabel } = require('./platform.js');

const LOCAL_BUILD = path.join(__dirname, '..', 'build', 'morvex_node.node');
const BUILD_ADVICE =
  'build one from the sources in the package with "npx morvex build" (needs CMake 3.19 or later and a C++20 compiler)';

function loadAddon() {
  const failures = [];
  if (fs.existsSync(LOCAL_BUILD)) {
    try {
      return require(LOCAL_BUILD);
    } catch (err) {
      failures.push(`the morvex binary ${LOCAL_BUILD} failed to load (${firstLine(err)})`);
    }
  }
  for (const platform of candidates()) {
    const name = packageName(platform);
    let file;
    try {
      file = require.resolve(name);
    } catch {
      continue; // not installed: npm skips the packages of other platforms
    }
    try {
      return require(file);
    } catch (err) {
      failures.push(`the morvex binary ${name} failed to load (${firstLine(err)})`);
    }
  }
  const what = failures.length > 0 ? failures.join('; ') : `no prebuilt morvex binary is installed for ${platformLabel()}`;
  const err = new Error(`${what}; ${BUILD_ADVICE}`);
  err.code = 'MORVEX_NO_BINARY';
  throw err;
}

function firstLine(err) {
  return String(err && err.message).split('\n')[0];
}

module.exports = { loadAddon, LOCAL_BUILD };
