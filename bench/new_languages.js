#!/usr/bin/env node
'use strict';
// Real code of the languages beyond the first eight, as this machine has it:
// the C and C++ headers of /usr/include, the Lua modules of /usr/share/lua
// (Debian's lua-* packages), the shell scripts the system ships. Each tree is
// scanned in both chunking modes; printed as one JSON object: files by
// language, chunks, files that failed, the share of non-blank lines inside a
// chunk, and MB/s from JavaScript.
//
//   node bench/new_languages.js [<folder>...]
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { Analyser } = require('..');

const DEFAULT_ROOTS = ['/usr/include', '/usr/share/lua'];

// The shell scripts of the system, gathered into one folder.
function shellScripts() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'morvex-sh-'));
  const found = spawnSync('find', ['/usr/share', '/usr/bin', '/usr/lib', '-maxdepth', '3', '-name', '*.sh', '-type', 'f'],
    { encoding: 'utf8' }).stdout.split('\n').filter(Boolean);
  found.forEach((file, i) => fs.copyFileSync(file, path.join(dir, `${i}-${path.basename(file)}`)));
  return dir;
}

function measure(root, mode) {
  const analyser = new Analyser(JSON.stringify({ languages: 'all', chunking: mode, chunk_by: 'all', max_file_size: 0 }));
  const start = performance.now();
  const chunks = analyser.scan(root);
  const ms = performance.now() - start;
  const byFile = new Map();
  for (const c of chunks) {
    if (!byFile.has(c.filePath)) byFile.set(c.filePath, []);
    byFile.get(c.filePath).push(c);
  }
  let lines = 0;
  let covered = 0;
  let bytes = 0;
  const languages = {};
  for (const [file, list] of byFile) {
    const text = fs.readFileSync(path.join(root, file), 'utf8');
    bytes += Buffer.byteLength(text);
    languages[list[0].language] = (languages[list[0].language] || 0) + 1;
    text.split('\n').forEach((line, i) => {
      if (line.trim() === '') return;
      lines++;
      if (list.some((c) => c.startLine <= i + 1 && i + 1 <= c.endLine)) covered++;
    });
  }
  return { root, mode, languages, chunks: chunks.length, coverage: lines === 0 ? 1 : covered / lines, mb: bytes / 1e6, ms };
}

function main(roots) {
  const scripts = roots.length > 0 ? null : shellScripts();
  const folders = (roots.length > 0 ? roots : [...DEFAULT_ROOTS, scripts]).filter((r) => fs.existsSync(r));
  const out = [];
  try {
    for (const root of folders) for (const mode of ['definitions', 'complete']) out.push(measure(root, mode));
  } finally {
    if (scripts !== null) fs.rmSync(scripts, { recursive: true, force: true });
  }
  process.stdout.write(`${JSON.stringify(out)}\n`);
}

main(process.argv.slice(2));
