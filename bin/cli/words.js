'use strict';
// Small wordings the commands share: counted nouns, and the reason of a
// system error without its code and call.

/** "1 file", "2 files". */
function plural(n, noun) {
  return `${n} ${noun}${n === 1 ? '' : 's'}`;
}

/**
 * "no such file or directory" rather than "ENOENT: no such file or directory,
 * open 'x'" (or "..., rename 'a' -> 'b'"): the reason of an error of a system
 * call, any other error's message as it is.
 */
function systemReason(err) {
  if (typeof err.syscall === 'string' && typeof err.code === 'string') {
    const m = /^[A-Z0-9_]+: (.*?), [a-z_]+(?: '.*')?$/s.exec(err.message);
    if (m) return m[1];
  }
  return err.message;
}

module.exports = { plural, systemReason };
