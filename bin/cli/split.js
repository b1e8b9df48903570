'use strict';
// Splitting a list of batch requests into batches that a message-batch service
// accepts: no batch repeats a custom id, none holds more than `maxRequests`
// requests or takes more than `maxBytes` bytes as a compact JSON array.
//
// Chunk ids repeat on real code (two chunks that start on one line share one),
// so the k-th request with a given id goes to the k-th layer: layer 1 holds the
// first request of every id, layer 2 the second request of the ids that repeat,
// and so on. Each layer keeps the requests in their original order and is cut
// into consecutive batches by the two limits. Cutting the list into consecutive
// pieces at every repeat would not do: with adjacent pairs of equal ids (every
// exported declaration of a JavaScript file when all chunk kinds are kept) it
// would give nearly one batch per request.
const path = require('node:path');

/**
 * @param {string[]} ids the custom id of each request, in order
 * @param {number[]} sizes the byte length of each request's compact JSON text
 * @param {{maxRequests: number, maxBytes: number}} limits
 * @returns {{batches: number[][], mostRepeated: number}} the batches as lists
 *   of request indexes, and how many requests share the most repeated id (the
 *   least number of batches that can hold them all)
 * @throws {Error} when one request on its own is larger than `maxBytes`
 */
function splitRequests(ids, sizes, { maxRequests, maxBytes }) {
  const seen = new Map(); // custom id -> how many requests had it so far
  const layers = [];
  for (let i = 0; i < ids.length; i++) {
    if (sizes[i] + 2 > maxBytes) {
      throw new Error(
        `request ${ids[i]} alone takes ${sizes[i] + 2} bytes as a batch, more than --max-bytes ` +
          `${maxBytes}; one request cannot be split: raise --max-bytes or exclude its file`
      );
    }
    const count = seen.get(ids[i]) || 0;
    seen.set(ids[i], count + 1);
    if (layers.length === count) layers.push([]);
    layers[count].push(i);
  }

  const batches = [];
  for (const layer of layers) {
    let batch = [];
    let bytes = 2; // the brackets of the array
    for (const i of layer) {
      const added = batch.length === 0 ? sizes[i] : sizes[i] + 1; // and its comma
      if (batch.length > 0 && (batch.length >= maxRequests || bytes + added > maxBytes)) {
        batches.push(batch);
        batch = [];
        bytes = 2 + sizes[i];
      } else {
        bytes += added;
      }
      batch.push(i);
    }
    if (batch.length > 0) batches.push(batch);
  }
  return { batches, mostRepeated: layers.length };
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

module.exports = { splitRequests, numberedPaths };
