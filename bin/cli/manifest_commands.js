'use strict';
// `morvex aggregate <results.jsonl> --manifest <m> [--previous <old>]`: the
// results joined by custom id to the chunks the request manifest names, with
// their lines, and with --previous the analyses a re-run reused carried over.
// Every input is read and checked before the output is written.
const { readRawBytes, utf8OrText, writeText } = require('./io.js');

const STATUSES = ['succeeded', 'errored', 'canceled', 'expired'];

/**
 * @param {{'results.jsonl': string}} args
 * @param {{manifest: string, previous?: string, output?: string}} options
 * @param {{analyser: Function, plural: Function}} helpers from commands.js
 * @param {{signal?: AbortSignal, onProgress?: Function}} call options of the module's Promise method
 */
async function aggregateThroughManifest(args, options, { analyser, plural }, call) {
  // Bytes: the module reads them as they are, where strings would be decoded here and encoded again there.
  const bytes = [
    readRawBytes(options.manifest, 'manifest'),
    readRawBytes(args['results.jsonl'], 'results'),
    options.previous === undefined ? undefined : readRawBytes(options.previous, 'previous results'),
  ];
  // The JSON comes back as bytes, counted by the module: it is written as it is,
  // never decoded into a string here nor searched for its results.
  const join = async (inputs) => {
    try {
      return await analyser().aggregateWithManifestBytesAsync(...inputs, call);
    } catch (err) {
      if (err.name === 'AbortError') throw err;
      throw new Error(withFileName(err.message, options));
    }
  };
  let joined;
  try {
    joined = await join(bytes);
  } catch (err) {
    // A join that succeeds has read every byte as UTF-8 (JSON outside strings
    // is ASCII, and the module checks every string). One that fails may have
    // met bytes that are not: a file of such bytes is read as its text, each
    // bad sequence replaced by U+FFFD, and the join is made again on those.
    const texts = bytes.map((b) => (b === undefined ? b : utf8OrText(b)));
    if (err.name === 'AbortError' || texts.every((t, i) => t === bytes[i])) throw err;
    joined = await join(texts);
  }
  const { json, results: total, unmatched, carried } = joined;
  const joinedCount = total - carried;
  if (joinedCount > 0 && unmatched === joinedCount) {
    throw new Error(
      `none of the ${plural(joinedCount, 'result')} in "${args['results.jsonl']}" has a custom id of the manifest ` +
        `"${options.manifest}": the results belong to another run's requests`,
    );
  }

  const out = writeText(options.output, json);
  const notes = [];
  if (carried > 0) notes.push(`${carried} carried over from "${options.previous}"`);
  if (unmatched > 0) {
    notes.push(`${unmatched} matched no chunk of the manifest (results of another run mixed in?) and are labelled unknown:`);
  }
  return (
    `Aggregated ${plural(total, 'result')} through the manifest: ${STATUSES.map((s) => `${joined[s]} ${s}`).join(', ')}` +
    `${notes.length > 0 ? `; ${notes.join('; ')}` : ''}. Written to ${out.name}.`
  );
}

/** The module's message with the file it is about: "m.jsonl: Invalid manifest: ...". */
function withFileName(message, options) {
  if (message.startsWith('Invalid manifest: ')) return `${options.manifest}: ${message}`;
  if (message.startsWith('Invalid previous results JSON: ')) return `${options.previous}: ${message}`;
  return message;
}

module.exports = { aggregateThroughManifest };
