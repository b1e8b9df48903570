#include "core/chunk/parse_limits.h"

#include <gtest/gtest.h>

#include <time.h>

#include <string>

#include "core/chunk/parser.h"

namespace morvex::core::parse_limits {
namespace {

std::string repeat(std::string_view unit, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + unit.size());
  while (text.size() < bytes) text.append(unit);
  text.resize(bytes);
  return text;
}

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

TEST(ParseLimits, GrowWithTheSource) {
  const Limits empty = for_source_size(0);
  EXPECT_DOUBLE_EQ(empty.cpu_seconds, 5.0);
  EXPECT_EQ(empty.memory_bytes, 64u << 20);
  const Limits big = for_source_size(10'000'000);
  EXPECT_DOUBLE_EQ(big.cpu_seconds, 25.0);
  EXPECT_EQ(big.memory_bytes, (64u << 20) + 640'000'000u);
  EXPECT_EQ(describe(Stop::kTime, big), "parsing took more than 25.0 s of CPU time (5 s plus 2 s per MB)");
  EXPECT_EQ(describe(Stop::kMemory, big),
            "parsing needed more than 707108864 bytes of memory (64 MiB plus 64 times the file's size)");
}

// Inputs that the grammars parse in quadratic time or memory, each stopped
// within small limits, whether inside a progress callback or deep in the
// library where only the allocator sees it; the same thread then parses on.
TEST(ParseLimits, HostileSourcesStopWithinTheirLimits) {
  const struct {
    std::string what;
    std::string language;
    std::string source;
    Limits limits;
    Stop stop;
  } cases[] = {
      // Each "%w(" opens a word list that never closes: every step rescans what came before.
      {"ruby word lists", "ruby", repeat("%w(", 64 << 10), {.cpu_seconds = 0.3, .memory_bytes = 1u << 30}, Stop::kTime},
      // Type arguments that never close: the parse itself is quick, but finishing
      // it copies every path through the parse stack (12 GB for these 64 KB).
      {"java type arguments, memory", "java", repeat("a<b<", 64 << 10), for_source_size(64 << 10), Stop::kMemory},
      {"java type arguments, time", "java", repeat("a<b<", 16 << 10), {.cpu_seconds = 0.3, .memory_bytes = 1ull << 40},
       Stop::kTime},
      // Data written as code: a syntax node every byte.
      {"number array", "javascript", "x = [" + repeat("1,", 4 << 20) + "];", {.cpu_seconds = 60, .memory_bytes = 32u << 20},
       Stop::kMemory},
      // Grammars with an external scanner, stopped from its allocations: the
      // scanner's state is freed with the parse (python's is made by plain calloc()).
      {"ruby in little memory", "ruby", repeat("def f(a)\n  [a, %w(b c)]\nend\n", 256 << 10),
       {.cpu_seconds = 60, .memory_bytes = 1u << 20}, Stop::kMemory},
      {"python in little memory", "python", repeat("def f(a):\n    return [a, (a, 'b')]\n", 256 << 10),
       {.cpu_seconds = 60, .memory_bytes = 1u << 20}, Stop::kMemory},
  };
  for (const auto& c : cases) {
    const double started = thread_cpu_seconds();
    Result<parser::Tree> tree = parser::parse_source(c.source, c.language, {.limits = c.limits});
    const double took = thread_cpu_seconds() - started;
    ASSERT_FALSE(tree.ok()) << c.what;
    EXPECT_EQ(tree.error().kind(), ErrorKind::kOverBound) << c.what;
    EXPECT_EQ(tree.error().message(), describe(c.stop, c.limits)) << c.what;
    EXPECT_LT(took, std::min(c.limits.cpu_seconds, 5.0) + 1.0) << c.what;

    Result<parser::Tree> next = parser::parse_source("def ok\nend\n", "ruby");
    ASSERT_TRUE(next.ok()) << c.what;
    EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(next->get()))) << c.what;
  }
}

TEST(ParseLimits, TreesOutliveTheirParseOnAnyThread) {
  std::vector<parser::Tree> trees;
  for (int i = 0; i < 4; ++i) {
    Result<parser::Tree> tree = parser::parse_source("def f" + std::to_string(i) + "():\n    return [1, 2]\n", "python");
    ASSERT_TRUE(tree.ok());
    trees.push_back(std::move(tree).value());
  }
  // Deleted in another order, and on another thread, than they were made.
  std::thread([&] {
    trees[2].reset();
    trees[0].reset();
  }).join();
  trees[3].reset();
  EXPECT_STREQ(ts_node_type(ts_tree_root_node(trees[1].get())), "module");
}

}  // namespace
}  // namespace morvex::core::parse_limits
