'use strict';
// Which prebuilt binary fits this machine. A release publishes one npm package
// per platform, `@morvex/<key>`, holding nothing but the addon built there;
// `morvex` lists them all in optionalDependencies and npm installs only the
// one whose os, cpu and libc fields match.
const fs = require('node:fs');

const SCOPE = '@morvex';

// The release matrix: every platform a release builds a binary for, each on a
// machine of its own. `libc` is null where the system has a single C library.
const PLATFORMS = [
  { key: 'linux-x64-gnu', os: 'linux', cpu: 'x64', libc: 'glibc' },
  { key: 'linux-arm64-gnu', os: 'linux', cpu: 'arm64', libc: 'glibc' },
  { key: 'linux-x64-musl', os: 'linux', cpu: 'x64', libc: 'musl' },
  { key: 'linux-arm64-musl', os: 'linux', cpu: 'arm64', libc: 'musl' },
  { key: 'darwin-x64', os: 'darwin', cpu: 'x64', libc: null },
  { key: 'darwin-arm64', os: 'darwin', cpu: 'arm64', libc: null },
  { key: 'win32-x64-msvc', os: 'win32', cpu: 'x64', libc: null },
];

function packageName(platform) {
  return `${SCOPE}/${platform.key}`;
}

/** The C library of this Linux system: "glibc" or "musl". */
function linuxLibc() {
  // A glibc process reports the version of its C library; a musl one does not.
  const report = process.report && process.report.getReport();
  if (report && report.header && report.header.glibcVersionRuntime) return 'glibc';
  try {
    if (fs.readdirSync('/lib').some((name) => name.startsWith('ld-musl-'))) return 'musl';
  } catch {
    // no /lib: fall through
  }
  return 'glibc';
}

/** The rows of the matrix for this operating system and processor, any C library. */
function candidates() {
  return PLATFORMS.filter((p) => p.os === process.platform && p.cpu === process.arch);
}

/**
 * This machine in messages: "linux-x64 (glibc)", "darwin-arm64". Finding the C
 * library costs a process report, so only messages ask for it.
 */
function platformLabel() {
  const libc = process.platform === 'linux' ? ` (${linuxLibc()})` : '';
  return `${process.platform}-${process.arch}${libc}`;
}

module.exports = { PLATFORMS, packageName, candidates, platformLabel };
