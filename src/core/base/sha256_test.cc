/*
 * Checks the hash against known digests, then checks that neither the cutting of the input nor the
 * choice of compression function changes a result.
 */
#include "core/base/sha256.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace morvex::core {
namespace {

TEST(Sha256, MatchesTheStandardsTestVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  // The message of 56 bytes is the shortest whose length field needs a second block. The million
  // bytes fill exactly 15625 blocks, leaving the padding a block of its own.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sha256::hex(c.message), c.digest) << c.message.size() << " bytes";
}

// Lengths around the 55/56/64-byte padding boundaries, fed in uneven pieces.
TEST(Sha256, PiecewiseUpdatesEqualOneShot) {
  for (std::size_t length : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000}) {
    std::string message;
    for (std::size_t i = 0; i < length; ++i) message.push_back(static_cast<char>('a' + i * 7 % 26));
    Sha256 pieces;
    // Thirteen does not divide 64, so pieces straddle block ends: at length 65 the fifth piece
    // gives 12 bytes to the first block and 1 to the next. substr shortens the last piece.
    for (std::size_t i = 0; i < length; i += 13) pieces.update(std::string_view(message).substr(i, 13));
    Sha256 whole;
    whole.update(message);
    EXPECT_EQ(pieces.digest(), whole.digest()) << length;
  }
}

// The processor's SHA instructions (where this machine has them) and plain C++
// fold the same blocks into the same state, from any state.
TEST(Sha256, BothCompressionPathsAgree) {
  std::vector<std::uint8_t> data(64 * 37);
  // A fixed seed makes every run use the same data.
  std::uint32_t seed = 12345;
  for (auto& byte : data) {
    seed = seed * 1103515245 + 12345;
    // Higher bits are taken because the lowest bits of such a generator repeat quickly.
    byte = static_cast<std::uint8_t>(seed >> 16);
  }
  std::array<std::uint32_t, 8> state{};
  for (auto& word : state) {
    seed = seed * 1103515245 + 12345;
    word = seed;
  }
  for (std::size_t blocks : {1, 2, 37}) {
    // The state is passed by value, so each block count starts from the same words.
    EXPECT_EQ(sha256_testing::compress_best_for_test(state, data.data(), blocks),
              sha256_testing::compress_portable_for_test(state, data.data(), blocks))
        << blocks << " blocks";
  }
}

}  // namespace
}  // namespace morvex::core
