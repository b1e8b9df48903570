#!/usr/bin/env node
'use strict';
// The error of the input-token estimate (core/base/token_estimate.h)
// against a byte-pair encoder, on real code: for every n-th request of a scan,
// the estimate that planRequests gives beside the tokens gpt-tokenizer counts
// in the same system prompt and user message.
//
//   node bench/tokens.js [repo] [--every N] [--encoding o200k_base|cl100k_base]
//
// repo defaults to the benchmark corpus (node bench/corpus.js makes it). Prints
// the ratio of the totals, the median, 90th and 99th percentile of the error of
// single requests, and the ratio of the totals per language.
const path = require('node:path');
const { Analyser } = require('..');

function parseArgs(argv) {
  const opts = { repo: path.join(__dirname, 'corpus', 'repo'), every: 10, encoding: 'o200k_base' };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--every') opts.every = Math.max(1, Number(argv[++i]) || 1);
    else if (argv[i] === '--encoding') opts.encoding = argv[++i];
    else opts.repo = argv[i];
  }
  return opts;
}

/** The requests of one piece of a batch's JSON text ("[a,b", ",c,d]", or "[a]"). */
function piecesRequests(piece) {
  let text = piece.toString('utf8');
  text = text.slice(1); // the "[" of the first piece or the "," before a later one
  if (text.endsWith(']')) text = text.slice(0, -1);
  return text.length === 0 ? [] : JSON.parse(`[${text}]`);
}

function main() {
  const opts = parseArgs(process.argv.slice(2));
  const { encode } = require(`gpt-tokenizer/encoding/${opts.encoding}`);
  const set = new Analyser('{}').planRequests(opts.repo, { maxBytes: 64e6 });
  const planned = set.requests();
  const systemTokens = new Map();
  const rows = []; // [language, estimate, tokens]
  let index = 0;
  set.batches().forEach((batch, b) => {
    for (let p = 0; p < batch.pieces; p++) {
      for (const request of piecesRequests(set.batchPiece(b, p))) {
        const k = index++;
        if (k % opts.every !== 0) continue;
        while (planned[k].customId !== request.custom_id) throw new Error('requests out of order');
        const { system } = request.params;
        if (!systemTokens.has(system)) systemTokens.set(system, encode(system).length);
        const tokens = systemTokens.get(system) + encode(request.params.messages[0].content).length;
        rows.push([planned[k].language, planned[k].inputTokens, tokens]);
      }
    }
  });

  const errors = rows.map(([, estimate, tokens]) => (estimate - tokens) / tokens);
  const absolute = errors.map(Math.abs).sort((a, b) => a - b);
  const at = (q) => absolute[Math.min(absolute.length - 1, Math.floor(q * absolute.length))];
  const sum = (list, i) => list.reduce((n, row) => n + row[i], 0);
  const pct = (x) => `${(100 * x).toFixed(1)}%`;
  console.log(`token estimate against gpt-tokenizer ${opts.encoding}: ${rows.length} requests ` +
    `(every ${opts.every}th of ${planned.length}) in ${opts.repo}`);
  console.log(`  total estimate / total tokens: ${(sum(rows, 1) / sum(rows, 2)).toFixed(3)}`);
  console.log(`  error of one request: median ${pct(at(0.5))}, 90th percentile ${pct(at(0.9))}, ` +
    `99th ${pct(at(0.99))}; mean signed ${pct(errors.reduce((a, e) => a + e, 0) / errors.length)}`);
  const languages = [...new Set(rows.map((r) => r[0]))].sort();
  for (const language of languages) {
    const mine = rows.filter((r) => r[0] === language);
    console.log(`  ${language}: ${mine.length} requests, total estimate / tokens ${(sum(mine, 1) / sum(mine, 2)).toFixed(3)}`);
  }
}

main();
