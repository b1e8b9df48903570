'use strict';
// The command line names each configuration key the module does not know,
// with the nearest known one, and goes on as the module does (skipping it).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { Analyser } = require('..');
const { makeRepo } = require('./fixtures/repo.js');
const { CONFIG_KEYS, nearestKey } = require('../bin/cli/config_keys.js');

const BIN = path.resolve(__dirname, '..', 'bin', 'morvex.js');
const morvex = (args) => spawnSync(process.execPath, [BIN, ...args], { encoding: 'utf8' });

test('unknown keys are named with the nearest known key; the run goes on as without them', () => {
  const repo = makeRepo({ 'a.py': 'def f():\n    return 1\n' });
  const out = path.join(repo, '..', `${path.basename(repo)}-out.json`);
  const plain = morvex(['scan', repo, '--config', '{"max_tokens": 512}', '-o', out]);
  assert.equal(plain.status, 0, plain.stderr);
  const expected = fs.readFileSync(out, 'utf8');
  const config = { max_tokens: 512, maxTokens: 5, 'analysis-mode': 'x', zzzzzzzz: 1, 'bad\u001bkey': 0 };
  const r = morvex(['scan', repo, '--config', JSON.stringify(config), '-o', out]);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(fs.readFileSync(out, 'utf8'), expected);
  assert.deepEqual(r.stderr.split('\n').filter((l) => l.includes('configuration key')), [
    'Warning: unknown configuration key `maxTokens` (did you mean `max_tokens`?); it is ignored',
    'Warning: unknown configuration key `analysis-mode` (did you mean `analysis_mode`?); it is ignored',
    'Warning: unknown configuration key `zzzzzzzz`; it is ignored',
    'Warning: unknown configuration key `bad\\x1bkey`; it is ignored',
  ]);
  assert.equal(plain.stderr.includes('configuration key'), false);
});

test('the keys the command line knows are the module\'s', () => {
  // A known key of the wrong type fails the constructor; an unknown one is skipped.
  for (const key of CONFIG_KEYS) assert.throws(() => new Analyser(JSON.stringify({ [key]: [[{}]] })), key);
  const source = fs.readFileSync(path.resolve(__dirname, '..', 'src', 'core', 'base', 'config.cc'), 'utf8');
  const fields = /kFields = \{([^}]*)\}/.exec(source)[1].match(/"[a-z_]+"/g).map((f) => JSON.parse(f));
  assert.deepEqual(CONFIG_KEYS, fields);
  assert.equal(nearestKey('chunkBy'), 'chunk_by');
  assert.equal(nearestKey('max_chunk_token'), 'max_chunk_tokens');
  assert.equal(nearestKey('colour'), undefined);
});
