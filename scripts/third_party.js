'use strict';
// The third-party C sources that an installed package builds from, taken from
// the npm packages pinned in devDependencies: the Node-API headers, the
// tree-sitter runtime and the grammars of src/core/chunk/grammars.json. Each
// package gives only what the compiler reads, plus its licence; sources.json in
// the archive says where each part is, so the build needs no package installed.
const fs = require('node:fs');
const path = require('node:path');
const { GRAMMARS, packageDir, ROOT } = require('./build.js');

const TREE_SITTER_LIB = 'vendor/tree-sitter/lib';

/** Every file below `dir` (relative, with "/"), sorted, for which keep(relative path) holds. */
function listFiles(dir, keep, prefix = '') {
  const out = [];
  for (const entry of fs.readdirSync(path.join(dir, prefix), { withFileTypes: true })) {
    const rel = prefix ? `${prefix}/${entry.name}` : entry.name;
    if (entry.isDirectory()) out.push(...listFiles(dir, keep, rel));
    else if (entry.isFile() && keep(rel)) out.push(rel);
  }
  return out.sort();
}

const isCSource = (rel) => /\.[ch]$/.test(rel);

function licenceFile(dir, name) {
  const file = fs.readdirSync(dir).find((f) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(f));
  if (!file) throw new Error(`the npm package ${name} has no licence file`);
  return file;
}

/**
 * The packages to copy, each { name, version, licence, dir, files }, after
 * checking that the installed version is the one pinned in package.json.
 */
function thirdPartyPackages() {
  const pins = require(path.join(ROOT, 'package.json')).devDependencies;
  const wanted = new Map();
  const add = (name, lister) => wanted.set(name, [...(wanted.get(name) || []), lister]);

  add('node-api-headers', (dir) => listFiles(dir, (rel) => rel.startsWith('include/') && rel.endsWith('.h')));
  // The WebAssembly store compiles only with a feature this build leaves off.
  add('tree-sitter', (dir) =>
    listFiles(path.join(dir, TREE_SITTER_LIB), (rel) => !rel.startsWith('src/wasm/') && (isCSource(rel) || rel.endsWith('LICENSE')))
      .map((rel) => `${TREE_SITTER_LIB}/${rel}`));
  for (const { package: pkg, src: sub } of GRAMMARS) {
    // A grammar's own src, and the scanner headers that several dialects of one package share.
    add(pkg, (dir) => [
      // (tree-sitter-swift ships copies of its parser for older runtimes, parser_abi13.c and parser_abi14.c, which the build never reads.)
      ...listFiles(path.join(dir, sub), (rel) => isCSource(rel) && !/^parser_abi\d+\.c$/.test(rel)).map((rel) => `${sub}/${rel}`),
      ...(fs.existsSync(path.join(dir, 'common')) ? listFiles(path.join(dir, 'common'), isCSource).map((rel) => `common/${rel}`) : []),
    ]);
  }

  return [...wanted].map(([name, listers]) => {
    const dir = packageDir(name);
    const meta = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'));
    if (pins[name] !== meta.version) {
      throw new Error(`${name} ${meta.version} is installed but package.json pins ${pins[name]}: run npm ci`);
    }
    const licence = licenceFile(dir, name);
    const files = [...new Set([licence, ...listers.flatMap((list) => list(dir))])];
    return { name, version: meta.version, licence: meta.license, licenceFile: licence, dir, files };
  });
}

/** Where each part lies inside the archive, as scripts/build.js takes it (relative paths). */
function sourcesManifest(packages) {
  const grammars = {};
  for (const grammar of GRAMMARS) grammars[grammar.name] = `${grammar.package}/${grammar.src}`;
  return {
    packages: packages.map(({ name, version, licence }) => ({ name, version, license: licence })),
    nodeApiHeaders: 'node-api-headers/include',
    treeSitter: `tree-sitter/${TREE_SITTER_LIB}`,
    grammars,
  };
}

/** The archive's files: [{name, data}], sources.json first. */
function archiveFiles(packages) {
  const files = [{ name: 'sources.json', data: Buffer.from(`${JSON.stringify(sourcesManifest(packages), null, 2)}\n`) }];
  for (const p of packages) {
    for (const rel of p.files) files.push({ name: `${p.name}/${rel}`, data: fs.readFileSync(path.join(p.dir, rel)) });
  }
  return files;
}

/** THIRD_PARTY_LICENSES.md: every licence of what the binary and the archive hold. */
function licencesText(packages) {
  const parts = [
    '# Third-party licences',
    '',
    'The morvex addon is built from, and the morvex package carries the C sources of,',
    'the npm packages below (only their C sources and headers). Each licence text',
    'is copied from the package.',
  ];
  for (const p of packages) {
    parts.push('', `## ${p.name} ${p.version} (${p.licence})`, '', '```', fs.readFileSync(path.join(p.dir, p.licenceFile), 'utf8').trimEnd(), '```');
    // tree-sitter's runtime includes the UTF-8 and UTF-16 macros of ICU, under their own licence.
    for (const rel of p.files.filter((f) => f !== p.licenceFile && f.endsWith('/LICENSE'))) {
      parts.push('', `### ${p.name}: ${rel}`, '', '```', fs.readFileSync(path.join(p.dir, rel), 'utf8').trimEnd(), '```');
    }
  }
  // The secret rules carry facts of another project's rule set, under its licence.
  const rules = fs.readFileSync(path.join(ROOT, 'src/core/secrets/RULES_LICENSE.txt'), 'utf8').trimEnd();
  parts.push('', '## Secret rule facts (MIT)', '', '```', rules, '```');
  return `${parts.join('\n')}\n`;
}

module.exports = { thirdPartyPackages, archiveFiles, licencesText };
