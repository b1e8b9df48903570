#include "core/requests/custom_ids.h"

#include <gtest/gtest.h>

#include <set>

namespace morvex::core::custom_ids {
namespace {

CodeChunk chunk_with_id(std::string id) {
  CodeChunk chunk;
  chunk.id = std::move(id);
  return chunk;
}

TEST(CustomIdsTest, DerivedIdHashesTheChunkIdAndTheOrdinal) {
  // "a1" line 23 and "a12" line 3 hash the same text, so their chunks share this id.
  const std::string shared = chunk_id("a1", 23);
  ASSERT_EQ(shared, chunk_id("a12", 3));
  ASSERT_EQ(shared, "7c04837eb356565e28bb14e5a1dedb240a5ac2561f8ed318c54a279fb6a9665e");
  // Values from node:crypto, sha256("<id>#1") and sha256("<id>#2").
  EXPECT_EQ(derived_custom_id(shared, 1), "c82dfe3c96c9f154a23665a1fd8dfc82e2c14c45eda957620298728919859326");
  EXPECT_EQ(derived_custom_id(shared, 2), "2e6dacb5fe4d5cd40b644acab82d67cb9fced78c3c9091e3b909cffddb0389f9");
}

TEST(CustomIdsTest, FirstChunkKeepsItsIdLaterOnesGetOrdinalsInScanOrder) {
  const std::string a = chunk_id("a.js", 1);
  const std::string b = chunk_id("b.js", 1);
  const std::vector<CodeChunk> chunks = {chunk_with_id(a), chunk_with_id(b), chunk_with_id(a), chunk_with_id(b),
                                         chunk_with_id(a)};
  std::size_t shared = 99;
  const std::vector<std::string> derived = derived_custom_ids(chunks, &shared);
  EXPECT_EQ(shared, 2u);
  EXPECT_EQ(derived, (std::vector<std::string>{"", "", derived_custom_id(a, 1), derived_custom_id(b, 1),
                                               derived_custom_id(a, 2)}));
  std::set<std::string> ids;
  for (std::size_t i = 0; i < chunks.size(); ++i) ids.insert(derived[i].empty() ? chunks[i].id : derived[i]);
  EXPECT_EQ(ids.size(), chunks.size());
  EXPECT_TRUE(derived_custom_ids({}).empty());
}

TEST(CustomIdsTest, ManyIdsOfAnyLengthAreCountedApart) {
  // Thousands of ids, some sharing a first and last eight bytes, some shorter
  // than eight, each given to one, two or three chunks.
  std::vector<CodeChunk> chunks;
  for (int i = 0; i < 3000; ++i) {
    const std::string id = i % 3 == 0 ? std::to_string(i) : "abcdefgh" + std::to_string(i) + "-ijklmnop";
    for (int k = 0; k <= i % 3; ++k) chunks.push_back(chunk_with_id(id));
  }
  std::size_t shared = 0;
  const std::vector<std::string> derived = derived_custom_ids(chunks, &shared);
  EXPECT_EQ(shared, 2000u);
  std::size_t next = 0;
  for (int i = 0; i < 3000; ++i) {
    for (int k = 0; k <= i % 3; ++k, ++next) {
      EXPECT_EQ(derived[next], k == 0 ? "" : derived_custom_id(chunks[next].id, static_cast<std::uint64_t>(k)));
    }
  }
}

}  // namespace
}  // namespace morvex::core::custom_ids
