#include "core/chunk/parser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/base/progress.h"

namespace morvex::core::parser {
namespace {

const std::vector<std::string> kAcceptedNames = {"go",  "java",       "rust",       "ruby", "python",
                                                 "php", "typescript", "javascript", "tsx",  "jsx"};

TEST(Parser, EveryGrammarIsBuiltForAbi14) {
  for (const std::string& name : kAcceptedNames) {
    Result<const TSLanguage*> language = get_language(name);
    ASSERT_TRUE(language.ok()) << name;
    EXPECT_EQ(ts_language_abi_version(*language), kGrammarAbiVersion) << name;
  }
}

TEST(Parser, AliasesShareTheirGrammar) {
  EXPECT_EQ(*get_language("tsx"), *get_language("typescript"));
  EXPECT_EQ(*get_language("jsx"), *get_language("javascript"));
  EXPECT_NE(*get_language("typescript"), *get_language("javascript"));
}

TEST(Parser, UnknownNamesAreUnsupported) {
  for (std::string name : {"Python", "ts", "js", "py", "rs", "rb", "", "go ", "cobol", "php_only"}) {
    Result<const TSLanguage*> language = get_language(name);
    ASSERT_FALSE(language.ok()) << name;
    EXPECT_EQ(language.error().message(), "Unsupported language: " + name);
    EXPECT_TRUE(chunk_node_types(name).empty()) << name;

    Result<Tree> tree = parse_source("x", name);
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(tree.error().message(), "Unsupported language: " + name);
  }
}

// A typo in the kind table would silently never match: every listed kind must
// be a named node kind of the language's grammar.
TEST(Parser, EveryChunkKindExistsInItsGrammar) {
  for (const std::string& name : kAcceptedNames) {
    const TSLanguage* language = *get_language(name);
    ASSERT_FALSE(chunk_node_types(name).empty()) << name;
    for (std::string_view kind : chunk_node_types(name)) {
      TSSymbol symbol = ts_language_symbol_for_name(language, kind.data(), static_cast<uint32_t>(kind.size()), true);
      EXPECT_NE(symbol, 0) << name << ": " << kind;
    }
  }
}

TEST(Parser, ScriptLanguagesShareOneKindList) {
  auto ts = chunk_node_types("typescript");
  EXPECT_EQ(ts.size(), 5u);
  for (std::string name : {"javascript", "tsx", "jsx"}) {
    auto other = chunk_node_types(name);
    EXPECT_EQ(std::vector<std::string_view>(other.begin(), other.end()),
              std::vector<std::string_view>(ts.begin(), ts.end()));
  }
}

struct ParseCase {
  std::string language;
  std::string source;
  bool has_error;
  std::string root_kind;
};

TEST(Parser, ParsesWholeSourcesWithAndWithoutErrors) {
  const ParseCase cases[] = {
      {"python", "", false, "module"},
      {"python", "def f(:\n", true, "module"},
      {"rust", "fn main() { let x = ; }", true, "source_file"},
      {"go", "package main\nfunc main() {}\n", false, "source_file"},
      {"ruby", "class A\n def b; end\nend\n", false, "program"},
      {"java", "class A { void b() {} }", false, "program"},
      {"javascript", "const a = <div>{x}</div>;", false, "program"},
      // tsx selects plain TypeScript, where JSX does not fit the grammar.
      {"tsx", "const a = <div>{x}</div>;", true, "program"},
      {"typescript", "let a: number = 1;", false, "program"},
      {"php", "<?php function f() {}", false, "program"},
  };
  for (const ParseCase& c : cases) {
    Result<Tree> tree = parse_source(c.source, c.language);
    ASSERT_TRUE(tree.ok()) << c.language << ": " << c.source;
    TSNode root = ts_tree_root_node(tree->get());
    EXPECT_EQ(ts_node_type(root), c.root_kind) << c.source;
    EXPECT_EQ(ts_node_has_error(root), c.has_error) << c.source;
    EXPECT_EQ(ts_node_end_byte(root), c.source.size()) << c.source;
  }
}

TEST(Parser, ACancelFlagStopsTheParseEvenMidway) {
  std::string source;
  for (int i = 0; i < 200000; ++i) source.append("function f(a, b) { return [a, b].map((x) => x * 2); }\n");
  std::atomic<bool> cancel{false};
  const ParseOptions options{.cancel = &cancel, .limits = {}};

  Result<Tree> small = parse_source("let a = 1;", "javascript", options);
  EXPECT_TRUE(small.ok());

  std::chrono::steady_clock::time_point cancelled_at;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cancelled_at = std::chrono::steady_clock::now();
    cancel = true;
  });
  Result<Tree> stopped = parse_source(source, "javascript", options);
  const auto returned_at = std::chrono::steady_clock::now();
  stopper.join();
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().message(), kCancelledMessage);
  // The whole parse takes seconds; stopping takes a few hundred parser steps.
  EXPECT_LT(returned_at - cancelled_at, std::chrono::milliseconds(1000));
}

TEST(Parser, EmptySourceHasARootWithoutChildren) {
  for (const std::string& name : kAcceptedNames) {
    Result<Tree> tree = parse_source("", name);
    ASSERT_TRUE(tree.ok()) << name;
    EXPECT_EQ(ts_node_child_count(ts_tree_root_node(tree->get())), 0u) << name;
  }
}

TEST(Parser, PhpWithoutATagIsText) {
  Result<Tree> tree = parse_source("function f() {}\nclass A {}\n", "php");
  ASSERT_TRUE(tree.ok());
  TSNode root = ts_tree_root_node(tree->get());
  ASSERT_EQ(ts_node_named_child_count(root), 1u);
  EXPECT_STREQ(ts_node_type(ts_node_named_child(root, 0)), "text");
}

}  // namespace
}  // namespace morvex::core::parser
