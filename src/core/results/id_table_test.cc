#include "core/results/id_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/sha256.h"

namespace morvex::core::results {
namespace {

TEST(IdTable, FindsEveryIdAfterGrowingAndKeepsTheLastValue) {
  // Digests as the joins hold them, and short or odd texts a results file may carry.
  std::vector<std::string> ids;
  for (int i = 0; i < 3000; ++i) ids.push_back(Sha256::hex(std::to_string(i)));
  for (const char* odd : {"", "a", "abcdefg", "abcdefgh", "abcdefghi", "unknown:\xff"}) ids.emplace_back(odd);
  IdTable<int> table(4);  // far too small: it grows as ids come
  for (std::size_t i = 0; i < ids.size(); ++i) table[ids[i]] = static_cast<int>(i);
  table[ids[7]] = -7;  // a later chunk with the same id replaces the earlier
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const int* found = table.find(ids[i]);
    ASSERT_NE(found, nullptr) << ids[i];
    EXPECT_EQ(*found, i == 7 ? -7 : static_cast<int>(i));
  }
  for (const char* absent : {"abcdefgh!", "b", "0000000000000000000000000000000000000000000000000000000000000000"}) {
    EXPECT_EQ(table.find(absent), nullptr) << absent;
  }
  // A prefix or an extension of a key is another key.
  EXPECT_EQ(table.find(std::string_view(ids[0]).substr(0, 63)), nullptr);
  EXPECT_EQ(table.find(ids[0] + "0"), nullptr);
}

}  // namespace
}  // namespace morvex::core::results
