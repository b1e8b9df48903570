'use strict';
// src/core/chunk/unitless_kinds.cc is written from the grammars' node-types.json:
// it must be what the script writes for the grammars installed now.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

test('the unitless kinds table is in step with the installed grammars', () => {
  const script = path.join(__dirname, '..', 'scripts', 'unitless_kinds.js');
  const run = spawnSync(process.execPath, [script, '--check'], { encoding: 'utf8' });
  assert.strictEqual(run.status, 0, run.stderr);
});
