#include "core/chunk/parse_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/chunk/parser.h"

namespace morvex::core::parse_heap {
namespace {

// Blocks of every size keep their bytes as they grow from small to large and
// back into a reused slot, and come back zero-filled when asked, even from a
// slot that held data.
TEST(ParseHeap, BlocksKeepTheirBytesAndZeroWhenAsked) {
  Arena arena;
  std::vector<void*> blocks;
  for (std::size_t size : {1u, 8u, 9u, 100u, 1024u, 1025u, 70000u}) {
    auto* block = static_cast<unsigned char*>(arena.allocate(size, false));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xab, size);
    EXPECT_GE(bytes_of(block), size);
    blocks.push_back(block);
  }
  // 100 bytes grown step by step past the largest small block.
  void* grown = blocks[3];
  for (std::size_t size : {200u, 1000u, 5000u, 90000u}) {
    grown = reallocate(grown, size);
    ASSERT_NE(grown, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(grown);
    for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], 0xab) << "grown to " << size;
  }
  blocks[3] = grown;
  for (void* block : blocks) release(block);

  // The freed 9-byte slot is handed out again, zero-filled.
  auto* zeroed = static_cast<const unsigned char*>(arena.allocate(9, true));
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(zeroed[i], 0);
  release(const_cast<unsigned char*>(zeroed));

  void* plain = allocate_plain(48, true);
  ASSERT_NE(plain, nullptr);
  release(plain);
}

// A scan's trees reuse the pages of the trees before them, on any thread, and
// a scan's end gives every page back.
TEST(ParseHeap, TreesReuseSegmentsAndTheScanGivesThemBack) {
  if (!kSegments) GTEST_SKIP() << "no segments under the address sanitizer";
  release_cached_segments();
  const std::size_t at_start = mapped_segment_bytes();
  std::string source;
  for (int i = 0; i < 3000; ++i) source += "def f" + std::to_string(i) + "(a):\n    return [a, (a, 'b')]\n";

  std::size_t after_first = 0;
  for (int round = 0; round < 4; ++round) {
    std::thread([&] {
      Result<parser::Tree> tree = parser::parse_source(source, "python");
      ASSERT_TRUE(tree.ok());
    }).join();
    if (round == 0) after_first = mapped_segment_bytes();
  }
  EXPECT_GT(after_first, at_start);
  EXPECT_EQ(mapped_segment_bytes(), after_first);
  release_cached_segments();
  EXPECT_EQ(mapped_segment_bytes(), at_start);
}

// An arena gone while one of its blocks is still held leaves that block
// usable and freeable: its segment is never handed out again.
TEST(ParseHeap, ABlockMayOutliveItsArena) {
  void* survivor = nullptr;
  {
    Arena arena;
    survivor = arena.allocate(64, false);
    ASSERT_NE(survivor, nullptr);
    std::memset(survivor, 0x5a, 64);
  }
  Arena next;
  std::vector<void*> blocks;
  for (int i = 0; i < 100000; ++i) {
    blocks.push_back(next.allocate(64, false));
    std::memset(blocks.back(), 0, 64);
  }
  EXPECT_EQ(static_cast<const unsigned char*>(survivor)[63], 0x5a);
  release(survivor);
  for (void* block : blocks) release(block);
}

}  // namespace
}  // namespace morvex::core::parse_heap
