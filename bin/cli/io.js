'use strict';
// Reading the tool's inputs and writing its outputs. A path of "-" (or no
// output path) means the standard stream. Failures become one-line Errors that
// name the file.
const { isUtf8 } = require('node:buffer');
const fs = require('node:fs');
const { openOutput } = require('./atomic_files.js');
const { systemReason } = require('./words.js');

const STDIO = '-';

/** The text of a UTF-8 file, or of standard input for "-"; `what` names it in errors. */
function readText(path, what) {
  return readFile(path, what, readTextOf);
}

/**
 * The same file as bytes, byte-order mark left out, for the module's methods
 * that take bytes: a large file is then never decoded into a string. A file
 * that is not UTF-8 comes back as readText's text, each bad sequence replaced
 * by U+FFFD, so that both readings give the module the same text.
 */
function readBytes(path, what) {
  return utf8OrText(readRawBytes(path, what));
}

/** The file's bytes, byte-order mark left out, whatever they are. */
function readRawBytes(path, what) {
  return readFile(path, what, (bytes) => (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? bytes.subarray(3) : bytes));
}

/** UTF-8 bytes as they are; other bytes as their text, each bad sequence replaced by U+FFFD. */
function utf8OrText(bytes) {
  return isUtf8(bytes) ? bytes : bytes.toString('utf8');
}

// The file's bytes given to `take`; a failure of either (a text too long for a
// string among them) is the file's.
function readFile(path, what, take) {
  try {
    return take(fs.readFileSync(path === STDIO ? 0 : path));
  } catch (err) {
    throw new Error(`cannot read ${what} ${path === STDIO ? 'from standard input' : quote(path)}: ${systemReason(err)}`);
  }
}

function readTextOf(bytes) {
  const text = bytes.toString('utf8');
  // A byte-order mark marks the encoding; it is not part of the text.
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
}

/**
 * Where a command's output goes: a file, or standard output when `path` is
 * undefined or "-". Made by `Output.open`; texts are written in the order
 * given; `close` finishes. A file's text goes to a temporary file beside it,
 * renamed into place only when the whole command has succeeded
 * (atomic_files.js), so a command that fails or is interrupted leaves an
 * existing file as it was; a target that is not a regular file (a device, a
 * FIFO) is written as it is.
 */
class Output {
  /** The output for `path`, its file open (a FIFO's once something reads it). */
  static async open(path) {
    const out = new Output(path);
    if (out.toStdout) return out;
    try {
      out.fd = await openOutput(path);
    } catch (err) {
      if (err.name === 'AbortError') throw err; // stopped while a FIFO waited for its reader
      throw new Error(`cannot write ${quote(path)}: ${systemReason(err)}`);
    }
    return out;
  }

  constructor(path) {
    this.toStdout = path === undefined || path === STDIO;
    this.path = path;
    this.name = this.toStdout ? 'standard output' : path;
    this.bytes = 0;
    this.fd = null;
    this.lastChar = '';
  }

  /** Writes a text, or bytes (a Buffer) as they are. */
  write(text) {
    if (text.length === 0) return;
    const isBytes = Buffer.isBuffer(text);
    this.lastChar = isBytes ? String.fromCharCode(text[text.length - 1]) : text[text.length - 1];
    if (this.toStdout) {
      this.bytes += isBytes ? text.length : Buffer.byteLength(text, 'utf8');
      process.stdout.write(text);
      return;
    }
    const bytes = isBytes ? text : Buffer.from(text, 'utf8');
    this.bytes += bytes.length;
    try {
      for (let done = 0; done < bytes.length; ) done += fs.writeSync(this.fd, bytes, done);
    } catch (err) {
      this.closeQuietly();
      throw new Error(`cannot write ${quote(this.path)}: ${systemReason(err)}`);
    }
  }

  /**
   * Writes bytes (a Buffer) to a file output without blocking: the system's
   * writing runs on libuv's thread pool while the caller makes the next
   * bytes. The caller awaits each before the next write and leaves the bytes
   * as they are until then.
   */
  async writeAsync(bytes) {
    if (this.toStdout) throw new Error('writeAsync needs a file output');
    if (bytes.length === 0) return;
    this.lastChar = String.fromCharCode(bytes[bytes.length - 1]);
    this.bytes += bytes.length;
    try {
      for (let done = 0; done < bytes.length; ) {
        done += await new Promise((resolve, reject) => {
          fs.write(this.fd, bytes, done, bytes.length - done, null, (err, written) => (err ? reject(err) : resolve(written)));
        });
      }
    } catch (err) {
      this.closeQuietly();
      throw new Error(`cannot write ${quote(this.path)}: ${systemReason(err)}`);
    }
  }

  close() {
    if (this.toStdout) {
      // A terminal gets the last line ended; files and pipes get the text as it is.
      if (process.stdout.isTTY && this.lastChar !== '\n' && this.bytes > 0) process.stdout.write('\n');
      return;
    }
    try {
      fs.closeSync(this.fd);
      this.fd = null;
    } catch (err) {
      this.closeQuietly();
      throw new Error(`cannot write ${quote(this.path)}: ${systemReason(err)}`);
    }
  }

  closeQuietly() {
    if (this.fd === null) return;
    try {
      fs.closeSync(this.fd);
    } catch {
      // the write error already says what went wrong
    }
    this.fd = null;
  }
}

/** Writes one whole text (or Buffer) to `path` (or standard output); resolves to the finished Output. */
async function writeText(path, text) {
  const out = await Output.open(path);
  out.write(text);
  out.close();
  return out;
}

function quote(text) {
  return `"${text}"`;
}

module.exports = { readText, readBytes, readRawBytes, utf8OrText, writeText, Output, STDIO };
