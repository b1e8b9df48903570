'use strict';
// Output files that appear whole or not at all. A command writes each output
// to a temporary file beside its target (same folder, so the rename cannot
// cross file systems); when the command has succeeded, commit() renames every
// one into place, and when it fails or is interrupted, discard() removes them.
// An earlier file at the target stays untouched until then.
//
// What the target is decides how (output_target.js): a symbolic link stays,
// and the file it leads to is replaced; a replaced file keeps its mode and
// owner; a target that is not a regular file (a device such as /dev/null, a
// FIFO, a terminal) is opened and written as it is, never replaced.
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { targetOf } = require('./output_target.js');
const { systemReason } = require('./words.js');

/** target path -> {temp, real}: the staged outputs of the running command. */
const staged = new Map();
// How often a FIFO is looked at for a reader.
const FIFO_LOOK_MS = 50;
/** Ends the wait for a FIFO's reader when aborted (stopOn). */
let stopSignal = null;

/** Makes `signal` end every wait for a FIFO's reader: the open then rejects with the signal's reason. */
function stopOn(signal) {
  stopSignal = signal;
}

/**
 * Opens the output `target` and resolves to its descriptor: a new temporary
 * file to be renamed onto the target by commit(), or, for a target that is not
 * a regular file, the target itself.
 */
async function openOutput(target) {
  const where = targetOf(target);
  if (!where.direct) return openStaged(target, where);
  const { O_WRONLY, O_TRUNC } = fs.constants;
  return where.fifo ? openFifo(where.path) : fs.openSync(where.path, O_WRONLY | O_TRUNC);
}

/**
 * A FIFO opened for writing once something reads it. Its plain open would
 * wait for that in the system, holding the JavaScript thread (and the
 * handling of every signal) or, on libuv's pool, the exit of the process; a
 * look that does not wait is made instead, again and again until a reader is
 * there, and then the plain open, which no longer waits.
 */
async function openFifo(file) {
  const { O_WRONLY, O_NONBLOCK } = fs.constants;
  for (;;) {
    if (stopSignal !== null) stopSignal.throwIfAborted();
    let look;
    try {
      look = fs.openSync(file, O_WRONLY | O_NONBLOCK);
    } catch (err) {
      if (err.code !== 'ENXIO') throw err; // ENXIO: no reader yet
      await new Promise((resolve) => setTimeout(resolve, FIFO_LOOK_MS));
      continue;
    }
    try {
      return fs.openSync(file, O_WRONLY);
    } finally {
      fs.closeSync(look);
    }
  }
}

/**
 * A new temporary file beside `real`, the target's file, with the mode and
 * owner of the file it is to replace. The name is unguessable and the file is
 * created exclusively, so nothing planted in the folder (a link, say) is
 * written through.
 */
function openStaged(target, { path: real, replaces }) {
  // Beside `real` as the system finds it: a folder written as "a/b/.." is not normalised away.
  const temp = `${path.dirname(real)}/.${path.basename(real)}.${process.pid}.${crypto.randomBytes(6).toString('hex')}.tmp`;
  // A folder that does not exist yet is made, as mkdir -p makes it.
  if (!fs.existsSync(path.dirname(real))) fs.mkdirSync(path.dirname(real), { recursive: true });
  // A file that replaces another is made private, then given the other's mode.
  const fd = fs.openSync(temp, 'wx', replaces === null ? 0o666 : 0o600);
  const earlier = staged.get(target);
  if (earlier !== undefined) removeQuietly(earlier.temp);
  staged.set(target, { temp, real });
  if (replaces !== null) keepModeAndOwner(fd, replaces);
  return fd;
}

// Before a byte is written, so that the text of a private file is never
// readable by more users than the file was.
function keepModeAndOwner(fd, replaced) {
  const owned = typeof process.getuid !== 'function' || (replaced.uid === process.getuid() && replaced.gid === process.getgid());
  if (!owned) {
    try {
      fs.fchownSync(fd, replaced.uid, replaced.gid);
    } catch {
      // only the superuser may give a file away: the file is then the writer's, as any file it makes
    }
  }
  fs.fchmodSync(fd, replaced.mode & 0o777);
}

/** Renames every staged file onto its target, in the order they were opened. */
function commit() {
  for (const [target, { temp, real }] of staged) {
    try {
      fs.renameSync(temp, real);
    } catch (err) {
      discard();
      // "is a directory" rather than "EISDIR: illegal operation on a directory, rename 'a' -> 'b'".
      throw new Error(`cannot write "${target}": ${systemReason(err)}`);
    }
    staged.delete(target);
  }
}

/** Removes every staged file; the targets are left as they were. Never throws. */
function discard() {
  for (const { temp } of staged.values()) removeQuietly(temp);
  staged.clear();
}

function removeQuietly(file) {
  try {
    fs.unlinkSync(file);
  } catch {
    // already gone: nothing is left behind either way
  }
}

/**
 * Whether `target` is written as it is (not a regular file), rather than
 * staged and renamed. A target that cannot be looked at is not: opening it
 * then gives the error.
 */
function writesDirectly(target) {
  try {
    return targetOf(target).direct;
  } catch {
    return false;
  }
}

module.exports = { openOutput, commit, discard, stopOn, writesDirectly };
