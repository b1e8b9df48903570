'use strict';
// src/core/chunk/chunkless_kinds.cc is written from the grammars' node-types.json:
// it must be what the script writes for the grammars installed now.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { chunklessKinds } = require('../scripts/chunkless_kinds.js');

test('the chunkless kinds table is in step with the installed grammars', () => {
  const script = path.join(__dirname, '..', 'scripts', 'chunkless_kinds.js');
  const run = spawnSync(process.execPath, [script, '--check'], { encoding: 'utf8' });
  assert.strictEqual(run.status, 0, run.stderr);
});

test('a kind holds a chunk kind through its fields, its children and the subtypes of a supertype', () => {
  const nodeTypes = [
    { type: 'program', named: true, children: { types: [{ type: '_statement', named: true }] } },
    { type: '_statement', named: true, subtypes: [{ type: 'block', named: true }, { type: 'expr', named: true }] },
    { type: 'block', named: true, fields: { body: { types: [{ type: 'function', named: true }] } } },
    { type: 'function', named: true, fields: { name: { types: [{ type: 'name', named: true }] } } },
    { type: 'expr', named: true, children: { types: [{ type: 'name', named: true }, { type: '(', named: false }] } },
    { type: 'name', named: true },
  ];
  assert.deepStrictEqual(chunklessKinds(nodeTypes, ['function']), ['expr', 'function', 'name']);
});
