'use strict';
// The TypeScript declarations compile against a typical use of the module and
// reject misuse (test/types/usage.ts, compiled with test/types/tsconfig.json, marks the lines that must fail).
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');

test('index.d.ts type-checks a typical use in strict mode', () => {
  const tsc = require.resolve('typescript/bin/tsc');
  const r = spawnSync(process.execPath, [tsc, '-p', path.join(__dirname, 'types')], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stdout + r.stderr);
});
