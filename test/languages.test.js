'use strict';
// The ten languages beyond the first eight, as a scan reads them once the
// configuration names them: a few lines of each, cut in both modes, with the
// names a reader would give each chunk.
const test = require('node:test');
const assert = require('node:assert/strict');

const { Analyser } = require('..');
const { makeRepo } = require('./fixtures/repo.js');

const SOURCES = {
  'a.c': 'struct point { int x, y; };\n\nstatic int add(int a, int b) {\n  return a + b;\n}\n\nint main(void) {\n  return add(1, 2);\n}\n',
  'b.cpp': 'namespace geo {\nclass Circle {\n public:\n  double area() const;\n};\n\ndouble Circle::area() const {\n  return 3.14 * r * r;\n}\n}  // namespace geo\n',
  'c.cs': 'namespace App {\n  public class Repo {\n    public void Load() {\n      System.Console.WriteLine("x");\n    }\n  }\n}\n',
  'd.kt': 'class Repo {\n  fun load(): Int {\n    return 1\n  }\n}\n\nfun top(a: Int): Int {\n  return a\n}\n',
  'e.swift': 'class Repo {\n  func load() -> Int {\n    return 1\n  }\n}\n\nfunc top() -> Int {\n  return 2\n}\n',
  'f.scala': 'object Repo {\n  def load(): Int = {\n    1\n  }\n}\n',
  'g.sh': '#!/bin/bash\ngreet() {\n  echo "hi $1"\n}\n\ngreet world\n',
  'h.lua': 'local M = {}\n\nfunction M.load(path)\n  return #path\nend\n\nreturn M\n',
  'i.dart': 'class Repo {\n  int load() {\n    return 1;\n  }\n}\n',
  'j.ex': 'defmodule Repo do\n  def load(path) do\n    File.read(path)\n  end\nend\n',
};

const scanned = (config) => new Analyser(JSON.stringify(config)).scan(makeRepo(SOURCES))
  .map((c) => [c.filePath, c.language, c.name ?? null, c.startLine, c.endLine]);

test('without the languages member a scan reads only the first eight', () => {
  assert.deepEqual(scanned({}), []);
  assert.deepEqual(scanned({ chunking: 'complete' }), []);
});

test('the definitions mode cuts the kinds each language marks as functions and classes', () => {
  assert.deepEqual(scanned({ languages: 'all', chunk_by: 'all' }), [
    ['a.c', 'c', 'add', 3, 5],
    ['a.c', 'c', 'main', 7, 9],
    ['b.cpp', 'cpp', 'Circle', 2, 5],
    ['b.cpp', 'cpp', 'Circle::area', 7, 9],
    ['c.cs', 'csharp', 'Repo', 2, 6],
    ['c.cs', 'csharp', 'Load', 3, 5],
    ['d.kt', 'kotlin', 'Repo', 1, 5],
    ['d.kt', 'kotlin', 'load', 2, 4],
    ['d.kt', 'kotlin', 'top', 7, 9],
    ['e.swift', 'swift', 'Repo', 1, 5],
    ['e.swift', 'swift', 'load', 2, 4],
    ['e.swift', 'swift', 'top', 7, 9],
    ['f.scala', 'scala', 'load', 2, 4],
    ['g.sh', 'bash', 'greet', 2, 4],
    ['h.lua', 'lua', 'M.load', 3, 5],
    // Dart's grammar sets a function's signature beside its body: its classes are the units.
    ['i.dart', 'dart', 'Repo', 1, 5],
    // Everything in Elixir is a call: the file is one whole-file chunk.
    ['j.ex', 'elixir', 'j', 1, 5],
  ]);
});

test('the complete mode cuts every line into chunks named as a reader names them', () => {
  const chunks = scanned({ languages: 'all', chunking: 'complete', min_chunk_tokens: 1 });
  assert.deepEqual(chunks, [
    ['a.c', 'c', 'point', 1, 2],
    ['a.c', 'c', 'add', 3, 6],
    ['a.c', 'c', 'main', 7, 9],
    ['b.cpp', 'cpp', 'geo', 1, 10],
    ['b.cpp', 'cpp', 'geo.Circle', 2, 6],
    ['b.cpp', 'cpp', 'geo.Circle::area', 7, 9],
    ['c.cs', 'csharp', 'App', 1, 7],
    ['c.cs', 'csharp', 'App.Repo', 2, 6],
    ['c.cs', 'csharp', 'App.Repo.Load', 3, 5],
    ['d.kt', 'kotlin', 'Repo', 1, 6],
    ['d.kt', 'kotlin', 'Repo.load', 2, 4],
    ['d.kt', 'kotlin', 'top', 7, 9],
    ['e.swift', 'swift', 'Repo', 1, 6],
    ['e.swift', 'swift', 'Repo.load', 2, 4],
    ['e.swift', 'swift', 'top', 7, 9],
    ['f.scala', 'scala', 'Repo', 1, 5],
    ['f.scala', 'scala', 'Repo.load', 2, 4],
    ['g.sh', 'bash', 'greet', 1, 5],
    ['g.sh', 'bash', 'lines 6-6', 6, 6],
    ['h.lua', 'lua', 'lines 1-2', 1, 2],
    ['h.lua', 'lua', 'M.load', 3, 6],
    ['h.lua', 'lua', 'lines 7-7', 7, 7],
    ['i.dart', 'dart', 'Repo', 1, 5],
    ['j.ex', 'elixir', 'Repo', 1, 5],
    ['j.ex', 'elixir', 'Repo.load', 2, 4],
  ]);
  // Every line of every file starts in one chunk's lines or in a line range a
  // chunk around it gave away.
  for (const [file, text] of Object.entries(SOURCES)) {
    const lines = text.split('\n').length - 1;
    const ranges = chunks.filter((c) => c[0] === file);
    for (let n = 1; n <= lines; n++) assert.ok(ranges.some((c) => c[3] <= n && n <= c[4]), `${file} line ${n}`);
  }
});
