'use strict';
// Cutting the compact JSON text that buildRequests returns into the texts of
// its requests, without parsing it: a large request list then costs no more
// memory than its text, and every piece keeps the module's bytes exactly.
//
// Every request is an object whose first member is "custom_id", and the text is
// compact, so requests are separated by `},{"custom_id":"`. That sequence
// cannot occur anywhere else: inside a JSON string every quotation mark is
// escaped, and a string that ends just before `custom_id` would be followed by
// a comma, colon or bracket instead. Chunk ids are hexadecimal digits, so the
// custom id runs to the next quotation mark.

const FIRST = '[{"custom_id":"';
const BETWEEN = '},{"custom_id":"';

/**
 * @param {string} text a JSON array of batch requests, as buildRequests returns it
 * @returns {{pieces: string[], ids: string[]}} each request's JSON text and custom id, in order
 */
function cutRequestText(text) {
  const pieces = [];
  const ids = [];
  if (text === '[]') return { pieces, ids };
  if (!text.startsWith(FIRST) || !text.endsWith('}]')) throw unexpected();
  let start = 1; // the "{" of the current request
  for (;;) {
    const idStart = start + FIRST.length - 1;
    const idEnd = text.indexOf('"', idStart);
    if (idEnd < 0) throw unexpected();
    ids.push(text.slice(idStart, idEnd));
    const next = text.indexOf(BETWEEN, idEnd);
    if (next < 0) {
      pieces.push(text.slice(start, text.length - 1));
      return { pieces, ids };
    }
    pieces.push(text.slice(start, next + 1));
    start = next + 2;
  }
}

function unexpected() {
  return new Error('the request list does not have the expected form of compact JSON objects led by "custom_id"');
}

module.exports = { cutRequestText };
