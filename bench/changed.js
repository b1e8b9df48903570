'use strict';
// The figure of `morvex plan --changed`: a one-line change in a large tree of
// real code committed to git must be planned in time and memory of the files
// changed, not of the tree. Builds the tree from copies (hard links) of real
// source (bench/corpus/repo when assembled, else this package's node_modules)
// up to the size asked, commits it, edits one line of one function, and times
// `morvex plan --changed HEAD` against the plan of the whole tree.
//
//   node bench/changed.js [--mb 800] [--keep]
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const BIN = path.join(__dirname, '..', 'bin', 'morvex.js');
const EXTENSIONS = new Set(['.js', '.mjs', '.cjs', '.ts', '.py', '.go', '.rs', '.rb', '.java', '.php']);

function sourcesOf(root) {
  const files = [];
  const visit = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      if (entry.name.startsWith('.')) continue;
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) visit(full);
      else if (entry.isFile() && EXTENSIONS.has(path.extname(entry.name))) files.push(full);
    }
  };
  visit(root);
  return files.map((file) => ({ file, rel: path.relative(root, file), size: fs.statSync(file).size }));
}

function git(dir, ...args) {
  const r = spawnSync('git', ['-c', 'user.name=bench', '-c', 'user.email=bench@example', '-C', dir, ...args], {
    encoding: 'utf8',
    maxBuffer: 1 << 30,
  });
  if (r.status !== 0) throw new Error(`git ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

/** Wall time (ms) and peak resident memory (bytes) of one `morvex` run. */
function timed(...args) {
  const report = path.join(os.tmpdir(), `morvex-bench-rss-${process.pid}.js`);
  fs.writeFileSync(report, "process.on('exit', () => require('fs').writeSync(2, `\\nmaxrss ${process.resourceUsage().maxRSS}\\n`));\n");
  const start = process.hrtime.bigint();
  const r = spawnSync(process.execPath, ['-r', report, BIN, ...args], { encoding: 'utf8', maxBuffer: 1 << 30 });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  fs.rmSync(report, { force: true });
  if (r.status !== 0) throw new Error(`morvex ${args.join(' ')}: ${r.stderr}`);
  const rss = Number(/maxrss (\d+)/.exec(r.stderr)[1]) * 1024;
  return { ms, rss, stdout: r.stdout };
}

/** Builds the tree (`mb` megabytes of source) in a new folder and commits it; gives its path and size. */
function buildTree(mb) {
  const corpus = path.join(__dirname, 'corpus', 'repo');
  const source = fs.existsSync(corpus) ? corpus : path.join(__dirname, '..', 'node_modules');
  const files = sourcesOf(source);
  const once = files.reduce((sum, f) => sum + f.size, 0);
  const tree = fs.mkdtempSync(path.join(os.tmpdir(), 'morvex-bench-changed-'));
  let bytes = 0;
  for (let copy = 0; bytes < mb * 1e6; copy++) {
    for (const f of files) {
      const target = path.join(tree, `copy-${copy}`, f.rel);
      fs.mkdirSync(path.dirname(target), { recursive: true });
      fs.linkSync(f.file, target);
    }
    bytes += once;
  }
  git(tree, 'init', '-q');
  git(tree, 'add', '-A');
  git(tree, 'commit', '-qm', 'tree');
  return { tree, bytes, source, files };
}

/** Edits one line inside a function of a middle-sized JavaScript file of the first copy. */
function editOneLine(tree, files) {
  const candidates = files.filter((f) => f.rel.endsWith('.js') && f.size > 4000 && f.size < 40000);
  const chosen = candidates[Math.floor(candidates.length / 2)];
  const target = path.join(tree, 'copy-0', chosen.rel);
  const lines = fs.readFileSync(target, 'utf8').split('\n');
  const at = lines.findIndex((l, i) => i > lines.length / 2 && /^\s+return\b/.test(l));
  const line = at >= 0 ? at : Math.floor(lines.length / 2);
  lines[line] = `${lines[line]} // edited`;
  fs.unlinkSync(target); // a link of its own: the other copies stay as committed
  fs.writeFileSync(target, lines.join('\n'));
  return `copy-0/${chosen.rel}:${line + 1}`;
}

function main() {
  const argv = process.argv.slice(2);
  const mbAt = argv.indexOf('--mb');
  const mb = mbAt >= 0 ? Number(argv[mbAt + 1]) : 800;
  const built = buildTree(mb);
  try {
    const edited = editOneLine(built.tree, built.files);
    const change = timed('plan', built.tree, '--changed', 'HEAD', '--json', '-q');
    const changePlan = JSON.parse(change.stdout);
    const whole = timed('plan', built.tree, '--json', '-q');
    const wholePlan = JSON.parse(whole.stdout);
    console.log(JSON.stringify({
      tree_mb: Math.round(built.bytes / 1e6),
      source: built.source,
      edited,
      changed: { wall_ms: Math.round(change.ms), peak_rss_mb: Math.round(change.rss / 1e6), requests: changePlan.requests, files_read: changePlan.files.walked },
      whole: { wall_ms: Math.round(whole.ms), peak_rss_mb: Math.round(whole.rss / 1e6), requests: wholePlan.requests, files_read: wholePlan.files.walked },
    }));
  } finally {
    if (!argv.includes('--keep')) fs.rmSync(built.tree, { recursive: true, force: true });
  }
}

if (require.main === module) main();

module.exports = { buildTree, editOneLine, timed };
