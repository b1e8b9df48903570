'use strict';
// `morvex aggregate <results.jsonl> --manifest <m> [--previous <old>]`: the
// results joined by custom id to the chunks the request manifest names, with
// their lines, and with --previous the analyses a re-run reused carried over.
// Every input is read and checked before the output is written.
const { readBytes, writeText } = require('./io.js');

/**
 * @param {{'results.jsonl': string}} args
 * @param {{manifest: string, previous?: string, output?: string}} options
 * @param {{analyser: Function, plural: Function, countByStatus: Function}} helpers from commands.js
 * @param {{signal?: AbortSignal, onProgress?: Function}} call options of the module's Promise method
 */
async function aggregateThroughManifest(args, options, { analyser, plural, countByStatus }, call) {
  // Bytes: the module reads them as they are, where strings would be decoded here and encoded again there.
  const manifest = readBytes(options.manifest, 'manifest');
  const jsonl = readBytes(args['results.jsonl'], 'results');
  const previous = options.previous === undefined ? undefined : readBytes(options.previous, 'previous results');

  let text;
  try {
    text = await analyser().aggregateWithManifestAsync(manifest, jsonl, previous, call);
  } catch (err) {
    if (err.name === 'AbortError') throw err;
    throw new Error(withFileName(err.message, options));
  }
  const { total, unmatched, statuses } = countResults(text);
  const carried = previous === undefined ? 0 : countReused(manifest);
  const joined = total - carried;
  if (joined > 0 && unmatched === joined) {
    throw new Error(
      `none of the ${plural(joined, 'result')} in "${args['results.jsonl']}" has a custom id of the manifest ` +
        `"${options.manifest}": the results belong to another run's requests`,
    );
  }

  const out = writeText(options.output, text);
  const notes = [];
  if (carried > 0) notes.push(`${carried} carried over from "${options.previous}"`);
  if (unmatched > 0) {
    notes.push(`${unmatched} matched no chunk of the manifest (results of another run mixed in?) and are labelled unknown:`);
  }
  return (
    `Aggregated ${plural(total, 'result')} through the manifest: ${countByStatus(statuses)}` +
    `${notes.length > 0 ? `; ${notes.join('; ')}` : ''}. Written to ${out.name}.`
  );
}

/**
 * The results of the module's compact JSON counted without parsing it (a
 * large list would cost more to parse than to join): members are written in
 * one order and a quotation mark inside a string is always escaped, so these
 * texts occur only as members. A result is unmatched when its lines are null.
 */
function countResults(text) {
  const count = (pattern) => (text.match(pattern) || []).length;
  const statuses = [];
  for (const status of ['succeeded', 'errored', 'canceled', 'expired']) {
    const n = count(new RegExp(`"status":"${status}","start_line":`, 'g'));
    for (let i = 0; i < n; i++) statuses.push({ status });
  }
  return { total: statuses.length, unmatched: count(/"start_line":null,"end_line":null\}/g), statuses };
}

/** The chunks a manifest (text or bytes) marks as reused: each gets one carried-over result. */
function countReused(manifest) {
  const member = '"skipped":"reused"';
  let count = 0;
  for (let at = manifest.indexOf(member); at !== -1; at = manifest.indexOf(member, at + member.length)) count++;
  return count;
}

/** The module's message with the file it is about: "m.jsonl: Invalid manifest: ...". */
function withFileName(message, options) {
  if (message.startsWith('Invalid manifest: ')) return `${options.manifest}: ${message}`;
  if (message.startsWith('Invalid previous results JSON: ')) return `${options.previous}: ${message}`;
  return message;
}

module.exports = { aggregateThroughManifest };
