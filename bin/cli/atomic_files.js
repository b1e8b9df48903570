'use strict';
// Output files that appear whole or not at all. A command writes each output
// to a temporary file beside its target (same folder, so the rename cannot
// cross file systems); when the command has succeeded, commit() renames every
// one into place, and when it fails or is interrupted, discard() removes them.
// An earlier file at the target stays untouched until then.
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

/** target path -> temporary path, for the outputs of the running command. */
const staged = new Map();

/**
 * Opens a new temporary file for `target` and returns its descriptor. The name
 * is unguessable and the file is created exclusively, so nothing planted in the
 * folder (a link, say) is written through.
 */
function openStaged(target) {
  const dir = path.dirname(target);
  const temp = path.join(dir, `.${path.basename(target)}.${process.pid}.${crypto.randomBytes(6).toString('hex')}.tmp`);
  const fd = fs.openSync(temp, 'wx', 0o666);
  const earlier = staged.get(target);
  if (earlier !== undefined) removeQuietly(earlier);
  staged.set(target, temp);
  return fd;
}

/** Renames every staged file onto its target, in the order they were opened. */
function commit() {
  for (const [target, temp] of staged) {
    try {
      fs.renameSync(temp, target);
    } catch (err) {
      discard();
      // "is a directory" rather than "EISDIR: illegal operation on a directory, rename 'a' -> 'b'".
      const m = /^[A-Z0-9_]+: (.*?), rename /s.exec(err.message);
      throw new Error(`cannot write "${target}": ${m ? m[1] : err.message}`);
    }
    staged.delete(target);
  }
}

/** Removes every staged file; the targets are left as they were. Never throws. */
function discard() {
  for (const temp of staged.values()) removeQuietly(temp);
  staged.clear();
}

function removeQuietly(file) {
  try {
    fs.unlinkSync(file);
  } catch {
    // already gone: nothing is left behind either way
  }
}

module.exports = { openStaged, commit, discard };
