'use strict';
// Writing what `morvex requests` produces: the batch files, each written piece
// by piece from the module (no text of a whole batch or of the whole request
// list is made in JavaScript), and the manifest beside them, one line per chunk.
const fs = require('node:fs');
const path = require('node:path');
const { openStaged } = require('./atomic_files.js');

const MANIFEST_VERSION = 1;
// Chunks whose manifest lines are made at once: a few MB of text.
const MANIFEST_SLICE = 1000;

/** "requests.json" gives "requests.manifest.jsonl"; a name without an extension gets ".manifest.jsonl". */
function manifestPath(outputPath) {
  const ext = path.extname(outputPath);
  const stem = path.basename(outputPath, ext);
  return path.join(path.dirname(outputPath), `${stem}.manifest.jsonl`);
}

/**
 * The numbered file names for `count` batches: "requests.json" gives
 * "requests-1.json", "requests-2.json", ...; a name without an extension gets
 * the number at its end ("out" gives "out-1").
 */
function numberedPaths(outputPath, count) {
  const dir = path.dirname(outputPath);
  const ext = path.extname(outputPath);
  const stem = path.basename(outputPath, ext);
  const names = [];
  for (let n = 1; n <= count; n++) names.push(path.join(dir, `${stem}-${n}${ext}`));
  return names;
}

/** One batch is written to the output path itself; several to numbered files beside it. */
function batchPaths(outputPath, count) {
  return count === 1 ? [outputPath] : numberedPaths(outputPath, count);
}

/**
 * Fails with one line unless the folder of `outputPath` exists and can be
 * written, so that a long scan is not wasted on an output that cannot be kept.
 */
function checkOutputFolder(outputPath) {
  const folder = path.dirname(path.resolve(outputPath));
  try {
    if (!fs.statSync(folder).isDirectory()) throw Object.assign(new Error('not a directory'), { plain: true });
    fs.accessSync(folder, fs.constants.W_OK);
  } catch (err) {
    const why = err.plain ? err.message : describe(err);
    throw new Error(`cannot write to the output folder "${path.dirname(outputPath)}": ${why}`);
  }
}

/**
 * The "write" phase of `morvex requests` as progress reports to the command's
 * `call.onProgress`: records and bytes of the batches written so far. Between
 * two pieces the command yields to the event loop, so that Ctrl-C (which
 * aborts `call.signal`) stops it there.
 */
class WriteProgress {
  constructor(call, set) {
    this.call = call;
    const batches = set.batches();
    this.report = {
      phase: 'write',
      filesDone: 0,
      filesTotal: batches.reduce((sum, b) => sum + b.requests, 0),
      bytesDone: 0,
      bytesTotal: batches.reduce((sum, b) => sum + b.bytes, 0),
    };
    this.send();
  }

  async advance(records, bytes) {
    this.report.filesDone += records;
    this.report.bytesDone += bytes;
    this.send();
    await new Promise(setImmediate);
    if (this.call.signal) this.call.signal.throwIfAborted();
  }

  /** The last report: everything written. */
  finish() {
    if (this.report.filesDone === this.report.filesTotal && this.report.bytesDone === this.report.bytesTotal) return;
    this.report.filesDone = this.report.filesTotal;
    this.report.bytesDone = this.report.bytesTotal;
    this.send();
  }

  send() {
    if (this.call.onProgress) this.call.onProgress({ ...this.report });
  }
}

/**
 * Writes batch `batch` of `set` piece by piece to the open file descriptor
 * `fd`, or to standard output when `fd` is null; returns the bytes written.
 */
async function writeBatch(set, batch, fd, progress) {
  return fd === null ? writeBatchToStdout(set, batch, progress) : writeBatchToFile(set, batch, fd, progress);
}

// Every piece goes through one Buffer of the largest piece's size, so that the
// batch leaves no garbage behind: made pieces would wait for the collector,
// up to tens of megabytes at once. Each piece (about 1 MB) takes about a
// millisecond of the JavaScript thread.
async function writeBatchToFile(set, batch, fd, progress) {
  const { pieces, requests, largestPiece } = set.batches()[batch];
  const buffer = Buffer.allocUnsafeSlow(largestPiece);
  let bytes = 0;
  for (let piece = 0; piece < pieces; piece++) {
    const length = set.batchPieceInto(batch, piece, buffer);
    for (let done = 0; done < length; ) done += fs.writeSync(fd, buffer, done, length - done);
    bytes += length;
    await progress.advance(piece === pieces - 1 ? requests : 0, length);
  }
  return bytes;
}

// Standard output may hold a Buffer until the reader takes it: each piece is
// a Buffer of its own, made on the module's thread pool while the one before
// it is written.
async function writeBatchToStdout(set, batch, progress) {
  const { pieces, requests } = set.batches()[batch];
  // A piece left unawaited (the write failed) must not end the process.
  const make = (piece) => {
    const made = set.batchPieceAsync(batch, piece, { signal: progress.call.signal });
    made.catch(() => {});
    return made;
  };
  let bytes = 0;
  let next = make(0);
  for (let piece = 0; piece < pieces; piece++) {
    const buffer = await next;
    if (piece + 1 < pieces) next = make(piece + 1);
    bytes += buffer.length;
    process.stdout.write(buffer);
    await progress.advance(piece === pieces - 1 ? requests : 0, buffer.length);
  }
  return bytes;
}

/** Writes every batch of `set` to its path; returns the bytes written. */
async function writeBatchFiles(set, paths, progress) {
  let total = 0;
  for (let i = 0; i < set.batchCount; i++) {
    total += await withFile(paths[i], (fd) => writeBatch(set, i, fd, progress));
  }
  return total;
}

/**
 * Writes the manifest: a header line (format version, configuration, absolute
 * repository path, time of writing), then one line per chunk in scan order
 * with its custom id, the batch file that holds its request (relative to the
 * manifest) or why it is left out, and where the chunk is.
 */
async function writeManifest(set, manifest, { config, repo, paths }) {
  const folder = path.dirname(path.resolve(manifest));
  const batchNames = paths.map((p) => path.relative(folder, path.resolve(p)).split(path.sep).join('/'));
  await withFile(manifest, (fd) => {
    const header = { morvex_manifest: MANIFEST_VERSION, config, root: path.resolve(repo), created: new Date().toISOString() };
    writeAll(fd, `${JSON.stringify(header)}\n`);
    for (let start = 0; start < set.requestCount; start += MANIFEST_SLICE) {
      writeAll(fd, set.manifestLines(start, MANIFEST_SLICE, batchNames));
    }
  });
}

/**
 * Runs `write(fd)` on a staged file for `file` (atomic_files.js): the file
 * appears only when the whole command succeeds.
 */
async function withFile(file, write) {
  let fd;
  try {
    fd = openStaged(file);
    return await write(fd);
  } catch (err) {
    if (err.syscall === undefined) throw err;
    throw new Error(`cannot write "${file}": ${describe(err)}`);
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

function writeAll(fd, text) {
  // A string is written as UTF-8 through the runtime's own scratch buffer (no
  // Buffer left behind for the collector); only a partial write, which leaves
  // the rest to go, is copied.
  const written = fs.writeSync(fd, text);
  if (written === Buffer.byteLength(text)) return;
  const bytes = Buffer.from(text, 'utf8');
  for (let done = written; done < bytes.length; ) done += fs.writeSync(fd, bytes, done);
}

/** "no such file or directory" rather than "ENOENT: no such file or directory, open 'x'". */
function describe(err) {
  const m = /^[A-Z0-9_]+: (.*?), [a-z_]+(?: '.*')?$/s.exec(err.message);
  return m ? m[1] : err.message;
}

module.exports = {
  manifestPath,
  numberedPaths,
  batchPaths,
  checkOutputFolder,
  writeBatch,
  writeBatchFiles,
  writeManifest,
  WriteProgress,
};
