'use strict';
// What an output path names, and so how it may be written: a regular file (or
// a new name) is replaced by a staged file renamed onto it, anything else that
// exists (a device such as /dev/null, a FIFO, a terminal, /dev/stdout) is
// written as it is. Symbolic links are followed: the link stays, and the file
// it leads to is the one replaced. And the check that an output does not
// replace one of the command's own inputs.
const fs = require('node:fs');
const path = require('node:path');
const { UsageError } = require('./usage.js');

// As many links as the system follows in one path.
const MAX_LINKS = 40;

/**
 * How `target` is written:
 * - `{direct: true, path, fifo}`: an existing file that is not a regular file
 *   (or a regular file behind a link the system cannot name, such as a deleted
 *   file behind /proc/self/fd): opened and written as it is;
 * - `{direct: false, path, replaces}`: staged beside `path`, the file at the
 *   end of any symbolic links, and renamed onto it; `replaces` is the stat of
 *   the regular file there, or null when there is none.
 * A directory is staged too, so that the rename fails with "is a directory" as
 * it always has. Errors other than "no such file" are the system's, as an open
 * would give them (a loop of links, a component that is not a directory).
 */
function targetOf(target) {
  let st;
  try {
    st = fs.statSync(target);
  } catch (err) {
    if (err.code !== 'ENOENT') throw err;
    return { direct: false, path: endOfLinks(target), replaces: null };
  }
  if (st.isDirectory()) return { direct: false, path: target, replaces: null };
  if (!st.isFile()) return { direct: true, path: target, fifo: st.isFIFO() };
  const real = realPathOf(target, st);
  return real === null ? { direct: true, path: target, fifo: false } : { direct: false, path: real, replaces: st };
}

/** The real path of the regular file `st` that `file` names, or null when no path leads to that file. */
function realPathOf(file, st) {
  try {
    const real = fs.realpathSync(file);
    const there = fs.statSync(real);
    return there.dev === st.dev && there.ino === st.ino ? real : null;
  } catch {
    return null;
  }
}

/** Where a path that names no file leads: itself, or the missing file at the end of its links. */
function endOfLinks(file) {
  let at = file;
  for (let hops = 0; hops < MAX_LINKS; hops++) {
    let link;
    try {
      link = fs.readlinkSync(at);
    } catch {
      return at; // not a link (or not there): the name itself
    }
    // Joined as text, not normalised: "missing/../x" leads nowhere when "missing" is not there.
    at = path.isAbsolute(link) ? link : `${path.dirname(at)}/${link}`;
  }
  return at;
}

/**
 * Refuses, as a bad command line, outputs that are one of the command's
 * inputs, before any work: writing the output would replace what it is made
 * from. Files are compared by device and inode, so that a link or another
 * spelling of the path is found too; "-" as an input is standard input,
 * compared when it is a file. Outputs that are not regular files are never
 * replaced, so never refused.
 * @param {string[]} outputs paths the command would write (undefined and "-" skipped)
 * @param {Array<[string, string | undefined]>} inputs [what, path] of each input
 * @param {string} command for the usage error's pointer to the help
 */
function refuseInputsAsOutputs(outputs, inputs, command) {
  for (const output of outputs) {
    if (output === undefined || output === '-') continue;
    const out = statOrNull(output);
    if (out === null || !out.isFile()) continue;
    for (const [what, input] of inputs) {
      if (input === undefined) continue;
      const st = input === '-' ? statOrNull(0) : statOrNull(input);
      if (st !== null && st.dev === out.dev && st.ino === out.ino) {
        const name = input === '-' ? 'read from standard input' : `"${input}"`;
        throw new UsageError(`the output "${output}" would replace the ${what} ${name}; write it to another file`, command);
      }
    }
  }
}

function statOrNull(file) {
  try {
    return typeof file === 'number' ? fs.fstatSync(file) : fs.statSync(file);
  } catch {
    return null;
  }
}

module.exports = { targetOf, refuseInputsAsOutputs };
