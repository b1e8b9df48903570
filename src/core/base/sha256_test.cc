#include "core/base/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex::core {
namespace {

TEST(Sha256, MatchesTheStandardsTestVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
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
    for (std::size_t i = 0; i < length; i += 13) pieces.update(std::string_view(message).substr(i, 13));
    Sha256 whole;
    whole.update(message);
    EXPECT_EQ(pieces.digest(), whole.digest()) << length;
  }
}

}  // namespace
}  // namespace morvex::core
