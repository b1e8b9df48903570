#include "core/requests/changed_chunks.h"

#include <gtest/gtest.h>

namespace morvex::core::changed_chunks {
namespace {

// Which of the chunks hold a change, as a string of 0s and 1s in chunk order.
std::string held(const std::vector<LineRange>& chunks, const std::vector<LineSpan>& changes) {
  std::string out;
  for (bool b : holds_change(chunks, changes)) out.push_back(b ? '1' : '0');
  return out;
}

TEST(ChangedChunksTest, AChunkHoldsAChangeOnItsOwnLines) {
  // A class (lines 1-20) with two methods (3-6, 8-12), then a function (22-30).
  const std::vector<LineRange> file = {{1, 20}, {3, 6}, {8, 12}, {22, 30}};
  const struct {
    std::vector<LineSpan> changes;
    std::string held;
    const char* what;
  } cases[] = {
      {{{4, 4}}, "0100", "a line inside a method: the method, not the class"},
      {{{2, 2}}, "1000", "the class's own line between its header and the first method"},
      {{{7, 7}}, "1000", "the class's line between two methods"},
      {{{20, 20}}, "1000", "the class's last line"},
      {{{21, 21}}, "0000", "a line between two top-level chunks"},
      {{{31, 40}}, "0000", "lines past every chunk"},
      {{{5, 9}}, "1110", "a span over both methods and the line between them"},
      {{{4, 4}, {25, 26}}, "0101", "two spans"},
      {{{1, 100}}, "1111", "every line"},
      {{}, "0000", "no change"},
      // Removals: the gap between lines `last` and `first`.
      {{{5, 4}}, "0100", "lines removed inside a method"},
      {{{7, 6}}, "1000", "lines removed right after a method, inside the class"},
      {{{21, 20}}, "0000", "lines removed right after the class"},
      {{{1, 0}}, "0000", "lines removed at the top of the file"},
      {{{31, 30}}, "0000", "lines removed at the end of the file"},
      {{{9, 3}}, "0000", "not a valid span: ignored"},
      {{{0, 0}}, "0000", "line 0: not a valid span"},
  };
  for (const auto& c : cases) EXPECT_EQ(held(file, c.changes), c.held) << c.what;
}

TEST(ChangedChunksTest, NestingAndSharedLinesDecideOwnLines) {
  // Two definitions on one line share it; so do chunks with equal ranges.
  EXPECT_EQ(held({{5, 5}, {5, 5}}, {{5, 5}}), "11");
  // A definition nested three deep: only the innermost holds its line.
  EXPECT_EQ(held({{1, 10}, {2, 9}, {3, 4}}, {{3, 3}}), "001");
  EXPECT_EQ(held({{1, 10}, {2, 9}, {3, 4}}, {{5, 5}}), "010");
  // A one-line method on its class's first line: the line is the method's.
  EXPECT_EQ(held({{1, 3}, {1, 1}}, {{1, 1}}), "01");
  // Chunks that never nest (the complete mode): every line is a chunk's own.
  EXPECT_EQ(held({{1, 4}, {5, 9}, {10, 10}}, {{4, 5}}), "110");
  // Order of the chunks does not matter.
  EXPECT_EQ(held({{3, 6}, {1, 20}}, {{2, 2}}), "01");
}

TEST(ChangedChunksTest, FilesNotNamedKeepEveryChunk) {
  const auto chunk = [](std::string path, std::size_t start, std::size_t end) {
    CodeChunk c;
    c.file_path = std::move(path);
    c.start_line = start;
    c.end_line = end;
    return c;
  };
  const std::vector<CodeChunk> chunks = {chunk("a.py", 1, 3), chunk("a.py", 5, 9), chunk("b.py", 1, 2),
                                         chunk("c.py", 1, 4), chunk("c.py", 6, 8)};
  const ChangedLines changed = {{"a.py", {{6, 6}}}, {"c.py", {}}};
  EXPECT_EQ(changed_chunks(chunks, changed), (std::vector<bool>{false, true, true, false, false}));
}

}  // namespace
}  // namespace morvex::core::changed_chunks
