'use strict';
// The configuration keys the module knows. The module skips a key it does not
// know, as it must (a configuration written for a later version still loads);
// the command line names each such key on standard error, with the known key
// nearest to it, and goes on.
const { shown } = require('./terminal_text.js');

// The members of the object form, in the module's order (src/core/base/config.cc).
const CONFIG_KEYS = Object.freeze([
  'include', 'exclude', 'chunk_by', 'model', 'max_tokens', 'analysis_mode', 'outputs', 'output_dir',
  'secrets', 'max_file_size', 'skip_generated', 'chunking', 'max_chunk_tokens', 'min_chunk_tokens', 'languages',
  'header_language', 'default_ignores',
]);

/** `name` as the module spells keys: "maxTokens" and "max-tokens" as "max_tokens". */
function snakeCase(name) {
  return name.replace(/([a-z0-9])([A-Z])/g, '$1_$2').replace(/-/g, '_').toLowerCase();
}

/** The edit distance between `a` and `b`: insertions, deletions and substitutions. */
function distance(a, b) {
  let row = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const next = [i];
    for (let j = 1; j <= b.length; j++) {
      next[j] = Math.min(row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
    }
    row = next;
  }
  return row[b.length];
}

/** The known key nearest to `name`, or undefined when none is near enough to be what was meant. */
function nearestKey(name) {
  const spelled = snakeCase(name);
  let best;
  let bestDistance = Infinity;
  for (const key of CONFIG_KEYS) {
    const d = distance(spelled, key);
    if (d < bestDistance) [best, bestDistance] = [key, d];
  }
  return bestDistance <= Math.max(2, Math.floor(best.length / 3)) ? best : undefined;
}

/** One warning line for each key of `config` (the object form) that the module does not know. */
function unknownKeyWarnings(config) {
  if (config === null || typeof config !== 'object' || Array.isArray(config)) return [];
  return Object.keys(config).filter((key) => !CONFIG_KEYS.includes(key)).map((key) => {
    const near = nearestKey(key);
    return `Warning: unknown configuration key \`${shown(key)}\`` +
      (near === undefined ? '' : ` (did you mean \`${near}\`?)`) + '; it is ignored';
  });
}

/** Writes the warnings of unknownKeyWarnings to standard error. */
function warnOfUnknownKeys(config) {
  for (const line of unknownKeyWarnings(config)) process.stderr.write(`${line}\n`);
}

module.exports = { CONFIG_KEYS, nearestKey, unknownKeyWarnings, warnOfUnknownKeys };
