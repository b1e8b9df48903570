#!/usr/bin/env node
'use strict';
// Writes the seed corpus of every fuzz target into fuzz/corpus-<target>/ (the
// folder libFuzzer then grows). Seeds are small valid and almost-valid inputs of
// each reader, chosen to reach every branch early: both record forms, every
// status and mode, escapes, blank and CRLF lines, and for the chunkers one
// snippet per language with each kind of definition, plus real JavaScript and
// TypeScript from the installed npm packages.
//
//   node fuzz/seeds.js [<corpus root>]     default: fuzz/
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..');

function chunkId(filePath, line) {
  return crypto.createHash('sha256').update(`${filePath}${line}`).digest('hex');
}

const CONFIG = [
  '{}',
  '[]',
  JSON.stringify({
    include: ['src/**', '*.py'],
    exclude: ['vendor', 'tests/**'],
    chunk_by: 'class',
    model: 'm',
    max_tokens: 4294967295,
    analysis_mode: 'code_review',
    outputs: ['sarif', 'xml'],
    output_dir: 'out',
  }),
  '[["a"],["b"],"all","m",0,"security_audit",["json"],"."]',
  '{"analysis_mode":{"custom":"You review \\u00e9 code.\\n"}}',
  '{"analysis_mode":{"doc_generation":null}}',
  '{"analysis_mode":"custom"}',
  '{"analysis_mode":"Summarise"}',
  '{"max_tokens":512.0}',
  '{"max_tokens":-1}',
  '{"model":"a","model":"a"}',
  '{"Include":["x"],"maxTokens":3,"extra":{"deep":[1,2.5e3,true,false,null]}}',
  '  {"include":null}  ',
  '{"exclude":[1]}',
];

const RESULT = {
  chunk_id: chunkId('src/app.py', 3),
  file_path: 'src/app.py',
  chunk_type: 'class',
  name: 'Server',
  analysis: 'Starts "the" server.\n\t<b>&amp;</b> \u00e9\u2014\ud83d\ude00',
  status: 'succeeded',
};
const RESULTS = [
  '[]',
  JSON.stringify([RESULT]),
  JSON.stringify([RESULT, { ...RESULT, name: null, chunk_type: 'module', status: 'errored' }], null, 2),
  JSON.stringify([{ ...RESULT, name: undefined, score: 0.9, status: 'expired', chunk_type: 'block' }]),
  JSON.stringify([Object.values({ ...RESULT, status: 'canceled', chunk_type: 'function' })]),
  JSON.stringify([[RESULT.chunk_id, 'a.rs', 'function', null, '', 'succeeded']]),
  '[["id","a.rs","function",null,"x"]]',
  JSON.stringify([{ ...RESULT, status: 'cancelled' }]),
  JSON.stringify([{ ...RESULT, chunk_type: 'Function' }]),
  '[{"chunk_id":"a","file_path":"b","chunk_type":"class","analysis":"\\ud800\\u0000\\/","status":"succeeded","status":"errored"}]',
  '[{"chunk_id":"a","file_path":"unknown:a\\r\\n,\\"x\\"","chunk_type":"block","name":"=1+1","analysis":"# head\\n|a|b|\\n```","status":"succeeded"}]',
];

RESULTS.push(
  JSON.stringify([{ ...RESULT, start_line: 3, end_line: 9 }, { ...RESULT, start_line: null, end_line: null }]),
  JSON.stringify([[...Object.values(RESULT), 1, 1]]),
  JSON.stringify([{ ...RESULT, start_line: 9, end_line: 3 }]),
  JSON.stringify([{ ...RESULT, start_line: 3 }]),
);

function sha256(text) {
  return crypto.createHash('sha256').update(text).digest('hex');
}
const MANIFEST_HEADER = JSON.stringify({
  morvex_manifest: 1, config: { chunk_by: 'all', model: 'm' }, root: '/r', created: '2026-01-01T00:00:00Z',
});
const ENTRY = {
  custom_id: chunkId('a.go', 3), chunk_id: chunkId('a.go', 3), batch: 'requests.json', skipped: null,
  reused_from: null, file_path: 'a.go', language: 'go', chunk_type: 'function', name: 'f', start_line: 3,
  end_line: 9, content_sha256: sha256('f'),
};
const MANIFEST_ENTRIES = [
  ENTRY,
  { ...ENTRY, custom_id: sha256(`${ENTRY.chunk_id}#1`), name: null, end_line: 4 },
  { ...ENTRY, custom_id: chunkId('b.py', 0), chunk_id: chunkId('b.py', 0), batch: null, skipped: 'reused',
    reused_from: sha256('old'), file_path: 'b.py', language: 'python', chunk_type: 'module', start_line: 1 },
  { ...ENTRY, custom_id: chunkId('c.rs', 1), chunk_id: chunkId('c.rs', 1), batch: null, skipped: 'too_large' },
].map((e) => JSON.stringify(e));
const MANIFEST = [
  `${MANIFEST_HEADER}\n${MANIFEST_ENTRIES.join('\n')}\n`,
  `${MANIFEST_HEADER}\r\n${MANIFEST_ENTRIES.join('\r\n')}`,
  MANIFEST_HEADER,
  `${MANIFEST_HEADER.replace(':1,', ':2,')}\n${MANIFEST_ENTRIES[0]}`,
  `${MANIFEST_HEADER}\n${MANIFEST_ENTRIES[0].slice(0, 200)}`,
  `${MANIFEST_HEADER}\n${MANIFEST_ENTRIES[1]}\n${MANIFEST_ENTRIES[0]}\n`,
];

// The chunks of the aggregate target (aggregate_fuzzer.cc) have these identifiers.
const IDS = [chunkId('src/app.py', 0), chunkId('src/app.py', 3), chunkId('lib/util.py', 10), 'abc'];
function line(id, result) {
  return JSON.stringify({ custom_id: id, result });
}
const AGGREGATE = [
  '',
  '\n \r\n\t\n',
  [
    line(IDS[0], { type: 'succeeded', message: { content: [{ type: 'text', text: 'A module.' }] } }),
    line(IDS[1], { type: 'succeeded', message: { content: [{ type: 'tool_use' }, { type: 'text', text: 'x' }, { type: 'text', text: 'y' }] } }),
    line(IDS[2], { type: 'errored', error: { type: 'E1', message: 'busy' } }),
    line(IDS[3], { type: 'canceled' }),
    line(IDS[0], { type: 'expired', message: null, error: null }),
  ].join('\n'),
  [
    `  ${line(IDS[1], { type: 'errored' })}  `,
    line(IDS[2], { type: 'Succeeded' }),
    line(IDS[0], { type: 'succeeded', message: null }),
    line(IDS[0], { type: 'succeeded', message: { content: [] }, extra: [1, { a: null }] }),
  ].join('\r\n') + '\r\n',
  `[${JSON.stringify(IDS[1])},["succeeded",[[["text","hi"]]],null]]\n`,
  `{"custom_id":${JSON.stringify(IDS[0])},"result":{"type":"succeeded"}}{"custom_id":"x"}`,
  '\ufeff{"custom_id":"a","result":{"type":"canceled"}}',
  '{"custom_id":"a","result":{"type":"errored","error":{"type":"E"}}}',
  '{"custom_id":1,"result":{"type":"errored"}}',
  '{"custom_id":"a","result":{"type":"errored"},"result":{"type":"errored"}}',
  '\u2028{"custom_id":"a","result":{"type":"pending"}}\u00a0',
];

const GLOB = [
  '*.rs\nsrc/lib.rs',
  'src/*\nsrc/a/b.rs',
  '**/test_*.py\ntest_a.py',
  '**/test_*.py\na/b/test_a.py',
  'src/**\nsrc/x/y.go',
  'a/**/b\na/x/y/b',
  '[a-z]?[!0-9].go\nab_.go',
  '[\u00e9-\u00ff]*\n\u00e9t\u00e9.py',
  '***\nx',
  'a**\nab',
  '[z-a]\nb',
  '[abc\na',
  './a.rs\na.rs',
  '{a,b}.rs\n{a,b}.rs',
  '\\*.rs\n\\x.rs',
  '?\n\u00e9',
  '*a*a*a*a*a*a*b\naaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa',
];

const IGNORE = [
  'target/debug/a.rs\ntarget/\n!target/keep\n',
  'src/gen/x.py\n# comment\n\n/src/gen\n*.log\n',
  'a/b/c.rs\n**/b\n!a/**\n',
  'x\\ \n\\#x\n\\!x\nx\\ \\ \n',
  'build/x.o\r\n*.o\r\n!/build/keep.o\r\n',
  'docs/a.md\n[a-z]*.md\n[!x]ocs/\n[[:alpha:]]/\n[[:nope:]]\n[unclosed\ntrail\\',
  'deep/a/b/c/d.js\n**/c/**\n/deep/a/**/d.js\n',
  '\u00e9t\u00e9.py\n\ufeff\u00e9t\u00e9.py\n',
  'a\n***/a\na/**/\n**\n',
];

const SOURCES = {
  python: `import os
from pathlib import Path

class Server(Base):
    """A server."""
    def start(self, port=80):
        def inner():
            return lambda x: x
        return inner()

    async def stop(self):
        pass

def main():
    Server().start()
`,
  javascript: `import fs from 'node:fs';
const path = require('node:path');

export function handler(event) {
  return event;
}

export default app;

class Widget extends Base {
  constructor(x) { super(); this.x = x; }
  render() { return <div onClick={() => this.x}>{this.x}</div>; }
  static make = x => new Widget(x);
}

const add = (a, b) => a + b;
function* gen() { yield 1; }
`,
  typescript: `import { a } from './a';
import type { B } from "./b";

export interface Shape { area(): number; }

export abstract class Base<T> implements Shape {
  abstract area(): number;
  protected name: string = 'x';
}

export class Circle extends Base<number> {
  constructor(private r: number) { super(); }
  area(): number { return Math.PI * this.r ** 2; }
}

export function make<T extends Shape>(s: T): T { return s; }
const f = async (x: number): Promise<number> => x * 2;
enum Color { Red, Green }
namespace NS { export const y = 1; }
`,
  go: `package main

import (
\t"fmt"
\t"os"
)
import "strings"

type Point struct{ X, Y int }

func (p *Point) Move(dx int) { p.X += dx }

func main() {
\tfmt.Println(strings.ToUpper(os.Args[0]))
\tgo func() {}()
}
`,
  rust: `use std::fmt;
extern crate alloc;

pub struct Point { x: i32 }

impl fmt::Display for Point {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result { write!(f, "{}", self.x) }
}

impl Point {
    pub fn new(x: i32) -> Self { Point { x } }
}

impl<T> Stack<T> { fn push(&mut self, t: T) {} }

trait Shape { fn area(&self) -> f64; }

fn main() { let c = |x: i32| x + 1; println!("{}", c(1)); }
`,
  ruby: `require 'json'
require_relative 'lib/x'

module Outer
  class Greeter < Base
    def initialize(name)
      @name = name
    end

    def self.build = new("x")

    def greet
      "Hello #{@name}"
    end
  end
end

def top_level; end
`,
  java: `package a.b;

import java.util.List;
import static java.lang.Math.max;

public class Account {
    private int balance;

    public Account(int balance) { this.balance = balance; }

    public String getName() { return "x"; }

    public void deposit(int amount) { balance += amount; }

    interface Listener { void on(); }

    enum Kind { A, B }

    static <T> List<T> of(T t) { return List.of(t); }
}
`,
  php: `<html><body>
<?php
namespace App;

use Foo\\Bar;
require 'x.php';
require_once 'y.php';
include "z.php";
// we require this

class Controller extends Base {
    public function index($req) { return $req; }
    private static function helper(): int { return 1; }
}

function top($a) { return fn($x) => $x + $a; }
?>
<p><?= $title ?></p>
</body></html>
`,
  c: `#include <stdio.h>
#define MAX(a, b) ((a) > (b) ? (a) : (b))
struct point { int x, y; };
typedef enum { RED, GREEN } color;
static int add(int a, int b) {
  return a + b;
}
int main(void) { printf("%d\\n", add(1, 2)); return 0; }
`,
  cpp: `#include <vector>
namespace geo {
template <typename T> class Stack {
 public:
  void push(const T& v) { items_.push_back(v); }
 private:
  std::vector<T> items_;
};
double Circle::area() const { return 3.14 * r * r; }
}  // namespace geo
`,
  csharp: `using System;
namespace App {
  public interface IRepo { void Load(); }
  public class Repo : IRepo {
    public Repo() {}
    public void Load() { Console.WriteLine("x"); }
    public int Count { get; set; }
  }
  enum Color { Red, Green }
}
`,
  kotlin: `package app
import kotlin.math.max
data class Point(val x: Int, val y: Int)
class Repo {
  fun load(): Int = 1
  companion object { const val N = 3 }
}
fun top(a: Int) = max(a, 2)
`,
  swift: `import Foundation
struct Point { var x: Int }
protocol Loader { func load() -> Int }
class Repo: Loader {
  init() {}
  func load() -> Int { return 1 }
}
extension Repo { var count: Int { 0 } }
func top() {}
`,
  scala: `package app
import scala.util.Try
trait Loader { def load(): Int }
case class Point(x: Int, y: Int)
object Repo extends Loader {
  def load(): Int = 1
  val n = 3
}
`,
  bash: `#!/bin/bash
set -e
greet() {
  echo "hi $1"
}
function main {
  for f in *.txt; do greet "$f"; done
}
main "$@"
`,
  lua: `local M = {}
local function twice(x) return 2 * x end
function M.load(path)
  return twice(#path)
end
M.run = function() end
return M
`,
  dart: `import 'dart:math';
class Repo {
  Repo();
  int load() => 1;
}
mixin Loud {}
enum Color { red, green }
void main() { print(Repo().load()); }
`,
  elixir: `defmodule Repo do
  @moduledoc "x"
  def load(path), do: File.read(path)
  defp helper(x) do
    x * 2
  end
end
defmodule RepoTest do
  use ExUnit.Case
  test "loads" do
    assert 1 == 1
  end
end
`,
};

// Shapes that trip parsers: empty, whole-file chunks, broken syntax, CRLF,
// non-UTF-8 bytes, deep nesting.
function variants(text) {
  const out = [text, '', '\n', text.replace(/\n/g, '\r\n'), text.slice(0, Math.floor(text.length / 2))];
  out.push(Buffer.concat([Buffer.from(text.slice(0, 40)), Buffer.from([0xff, 0xc3, 0x28, 0xed, 0xa0, 0x80]), Buffer.from(text.slice(40))]));
  out.push('('.repeat(2000) + ')'.repeat(10));
  out.push('{'.repeat(500) + text);
  return out;
}

// Real code, deterministically chosen: the smallest .js and .ts files of the
// installed npm packages.
function realFiles(ext, count) {
  const found = [];
  const walk = (dir, depth) => {
    let entries;
    try {
      entries = fs.readdirSync(dir, { withFileTypes: true });
    } catch {
      return;
    }
    for (const e of entries.sort((a, b) => (a.name < b.name ? -1 : 1))) {
      const p = path.join(dir, e.name);
      if (e.isDirectory() && depth < 6) walk(p, depth + 1);
      else if (e.isFile() && e.name.endsWith(ext)) {
        const size = fs.statSync(p).size;
        if (size > 200 && size < 12000) found.push(p);
      }
    }
  };
  walk(path.join(ROOT, 'node_modules'), 0);
  return found.slice(0, count).map((p) => fs.readFileSync(p));
}

// Secret shapes for the detector, assembled here so that no credential-shaped
// text sits in the repository: each rule's trigger with a random-looking body,
// cut short, and in the quotes and escapes of code.
function secretSeeds() {
  const body = (n, alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789') =>
    Array.from({ length: n }, (_, i) => alphabet[(i * 7919 + n * 31) % alphabet.length]).join('');
  const pem = ['-----', 'BEGIN RSA PRIVATE KEY-----\n', ...Array.from({ length: 3 }, () => `${body(64)}\n`), '-----', 'END RSA PRIVATE KEY-----'].join('');
  const jwt = `${Buffer.from('{"alg":"HS256"}').toString('base64url')}.${Buffer.from('{"sub":"1"}').toString('base64url')}.${body(43)}`;
  const shapes = [
    pem,
    `key = "${pem.replace(/\n/g, '\\n" +\n"')}"`,
    `id = "${'AK'}IA${body(16, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567')}"`,
    `t = '${'gh'}p_${body(36)}' # ${'xo'}xb-${body(12, '0123456789')}-${body(13, '0123456789')}-${body(24)}`,
    `bot = "${body(10, '0123456789')}:AA${body(33)}"`,
    `auth: 'Bearer ${jwt}'`,
    `url = "postgres://app:${body(14)}@db:5432/x"`,
    `DB_PASSWORD = "${body(14)}"; api_key: '${body(32)}'; define('AUTH_KEY', '${body(40)}');`,
    `s = "Server=db;Password=${body(12)};"`,
    `c = "AccountKey=${body(86)}==;"`,
  ];
  return [...shapes, ...shapes.map((s) => s.slice(0, Math.floor(s.length * 0.7))), ...Object.values(SOURCES)];
}

function seedsByTarget() {
  const targets = {
    config_fuzzer: CONFIG,
    results_fuzzer: RESULTS,
    aggregate_fuzzer: AGGREGATE,
    manifest_fuzzer: MANIFEST,
    glob_fuzzer: GLOB,
    ignore_fuzzer: IGNORE,
    secrets_fuzzer: secretSeeds(),
  };
  for (const [language, text] of Object.entries(SOURCES)) {
    const seeds = variants(text);
    if (language === 'javascript') seeds.push(...realFiles('.js', 40));
    if (language === 'typescript') seeds.push(...realFiles('.ts', 40));
    // Every other language's snippet too: grammars meet foreign text in mislabelled files.
    for (const other of Object.values(SOURCES)) if (other !== text) seeds.push(other);
    targets[`chunk_${language}_fuzzer`] = seeds;
  }
  return targets;
}

function writeSeeds(corpusRoot) {
  const targets = seedsByTarget();
  for (const [target, seeds] of Object.entries(targets)) {
    const dir = path.join(corpusRoot, `corpus-${target}`);
    fs.mkdirSync(dir, { recursive: true });
    seeds.forEach((seed, i) => fs.writeFileSync(path.join(dir, `seed-${String(i).padStart(3, '0')}`), seed));
  }
  return Object.keys(targets);
}

module.exports = { writeSeeds, seedsByTarget };

if (require.main === module) {
  const names = writeSeeds(path.resolve(process.argv[2] || __dirname));
  console.log(`seeds written for ${names.length} targets`);
}
