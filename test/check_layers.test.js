'use strict';
// scripts/check_layers.js: the sources keep ARCHITECTURE.md's layers, and an
// include against them is reported with its file and line.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { violations } = require('../scripts/check_layers.js');

test('the sources include only what their areas may use', () => {
  assert.deepEqual(violations(path.resolve(__dirname, '..', 'src')), []);
});

test('a forbidden include is named with its file, line and the rule it breaks', (t) => {
  const src = fs.mkdtempSync(path.join(os.tmpdir(), 'morvex-layers-'));
  t.after(() => fs.rmSync(src, { recursive: true, force: true }));
  const files = {
    'core/requests/plan.cc': '#include "core/base/text.h"\n#include "core/chunk/chunker.h"\n',
    'core/base/text.cc': '#include <string>\n#include <node_api.h>\n',
    'core/results/join.cc': '#include "core/test_tree.h"\n',
    'core/results/join_test.cc': '#include "core/test_tree.h"\n#include "core/results/join.h"\n',
    'node/method.cc': '#include "core/analyser.h"\n#include "core/chunk/chunk_stream.h"\n#include "core/walk/walker.h"\n',
    'core/analyser.cc': '#include "core/outputs/outputs.h"\n#include "core/walk/walker.h"\n',
  };
  for (const [rel, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(src, rel)), { recursive: true });
    fs.writeFileSync(path.join(src, rel), text);
  }
  const found = violations(src).map((line) => line.replace(/^.*?morvex-layers-[^/]*\//, '')).sort();
  assert.deepEqual(found, [
    'core/base/text.cc:2: includes node_api.h: the core never includes a Node header',
    'core/requests/plan.cc:2: includes core/chunk/chunker.h, which requests may not use',
    'core/results/join.cc:1: includes core/test_tree.h, which only tests may use',
    'node/method.cc:3: includes core/walk/walker.h, which node may not use',
  ]);
});
