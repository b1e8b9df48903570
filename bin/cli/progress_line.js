'use strict';
// The progress display on standard error: on a terminal one line that
// overwrites itself ("chunk  1234/5000 files  42.0 MB/s  ETA 12 s"); elsewhere
// (with --progress) a plain line when a phase starts and ends, and at most once
// a second between. The reports come from the module's onProgress callbacks.

const MB = 1e6;

class ProgressLine {
  /**
   * @param {NodeJS.WriteStream} stream where the line goes (standard error)
   * @param {() => number} now milliseconds, for tests
   */
  constructor(stream, now = () => performance.now()) {
    this.stream = stream;
    this.now = now;
    this.tty = Boolean(stream.isTTY);
    this.phase = null;
    this.phaseStart = 0;
    this.lastWrite = -Infinity;
    this.shown = false;
  }

  /** The onProgress callback: takes a report and shows it when it is time. */
  update(p) {
    const now = this.now();
    const newPhase = p.phase !== this.phase;
    if (newPhase) {
      this.phase = p.phase;
      this.phaseStart = now;
    }
    // Off a terminal: the first report of each phase, its last, and one a second between.
    const done = p.filesDone === p.filesTotal && p.bytesDone === p.bytesTotal && p.phase !== 'walk';
    if (!this.tty && !done && !newPhase && now - this.lastWrite < 1000) return;
    this.lastWrite = now;
    const text = describe(p, now - this.phaseStart);
    if (this.tty) {
      this.stream.write(`\r${text}\x1b[K`);
      this.shown = true;
    } else {
      this.stream.write(`${text}\n`);
    }
  }

  /** Removes the line from a terminal, before the summary or an error is written. */
  clear() {
    if (this.tty && this.shown) this.stream.write('\r\x1b[K');
    this.shown = false;
  }
}

/** The text of one report, `elapsedMs` into its phase. */
function describe(p, elapsedMs) {
  const parts = [p.phase.padEnd(9)];
  if (p.phase === 'walk') {
    parts.push(`${p.filesTotal} files found, ${(p.bytesTotal / MB).toFixed(1)} MB`);
    return parts.join(' ');
  }
  if (p.filesTotal > 0) parts.push(`${p.filesDone}/${p.filesTotal} ${p.phase === 'chunk' ? 'files' : 'records'}`);
  parts.push(`${(p.bytesDone / MB).toFixed(1)}/${(p.bytesTotal / MB).toFixed(1)} MB`);
  const seconds = elapsedMs / 1000;
  if (seconds >= 0.2 && p.bytesDone > 0) {
    const rate = p.bytesDone / seconds;
    parts.push(`${(rate / MB).toFixed(1)} MB/s`);
    if (p.bytesDone < p.bytesTotal) parts.push(`ETA ${duration((p.bytesTotal - p.bytesDone) / rate)}`);
  }
  return parts.join('  ');
}

function duration(seconds) {
  if (seconds < 60) return `${Math.ceil(seconds)} s`;
  const minutes = Math.floor(seconds / 60);
  return `${minutes} min ${Math.ceil(seconds - 60 * minutes)} s`;
}

module.exports = { ProgressLine, describe };
