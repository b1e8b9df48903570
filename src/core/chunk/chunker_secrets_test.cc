// The secret check while files are cut: one pass over each text, findings
// placed in every chunk and import line that holds them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/chunk/chunker.h"
#include "core/secrets/redact.h"
#include "core/secrets/test_secret_fixtures.h"

namespace morvex::core::chunker {
namespace {

using namespace secrets::fixtures;

std::string redacted(CodeChunk chunk, const secrets::ChunkSecrets& where) {
  secrets::redact_chunk(chunk, where);
  std::string all = chunk.content;
  for (const std::string& line : chunk.imports) all += "\n" + line;
  return all;
}

// A secret inside a method is inside its class too: both chunks hold it, and
// each redacts it in its own content without changing anything else.
TEST(ChunkSecrets, NestedChunksEachHoldTheSecret) {
  const std::string token = join({"gh", "p_", random_text(kAlnum, 36, 1)});
  const std::string key = pem_block("RSA PRIVATE KEY", 3, 2);
  const std::string text = "import os\n\nclass Client:\n    def auth(self):\n        return \"" + token +
                           "\"\n\n    def other(self):\n        return 1\n\n\ndef load():\n    return \"\"\"" + key +
                           "\"\"\"\n";
  FileSecrets found;
  auto chunks = chunk_source(text, "src/client.py", "python", "function", {}, &found);
  ASSERT_TRUE(chunks.ok());
  ASSERT_EQ(chunks->size(), 4u);  // Client, auth, other, load
  ASSERT_EQ(found.found.size(), 2u);
  ASSERT_EQ(found.chunks.size(), chunks->size());
  EXPECT_EQ(found.chunks[0].content.size(), 1u);  // the class
  EXPECT_EQ(found.chunks[1].content.size(), 1u);  // auth
  EXPECT_TRUE(found.chunks[2].empty());           // other
  EXPECT_EQ(found.chunks[3].content.size(), 1u);  // load
  EXPECT_EQ(found.chunks[1].content[0].line, 5u);
  EXPECT_EQ(found.chunks[3].content[0].line, 12u);

  const auto without = chunk_source(text, "src/client.py", "python", "function");
  ASSERT_TRUE(without.ok());
  EXPECT_EQ(*without, *chunks);  // the check changes no chunk
  for (std::size_t i = 0; i < chunks->size(); ++i) {
    const std::string sent = redacted((*chunks)[i], found.chunks[i]);
    EXPECT_EQ(sent.find(token), std::string::npos);
    EXPECT_EQ(sent.find(key.substr(40, 30)), std::string::npos);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '\n'),
              std::count((*chunks)[i].content.begin(), (*chunks)[i].content.end(), '\n'));
  }
  EXPECT_NE(redacted((*chunks)[1], found.chunks[1]).find("return \"[REDACTED:github-pat]\""), std::string::npos);
}

// A whole-file chunk: the secret in an import line is found in the content
// and in the import, each redacted.
TEST(ChunkSecrets, ImportLinesOfAWholeFileChunk) {
  const std::string pw = random_text(kAlnum, 16, 3);
  const std::string text = "import lib from \"https://deploy:" + pw + "@cdn.internal/lib.js\";\n  import a from 'a';\nlib.go();\n";
  FileSecrets found;
  auto chunks = chunk_source(text, "main.js", "javascript", "function", {}, &found);
  ASSERT_TRUE(chunks.ok());
  ASSERT_EQ(chunks->size(), 1u);
  ASSERT_EQ((*chunks)[0].imports.size(), 2u);
  ASSERT_EQ(found.chunks.size(), 1u);
  EXPECT_EQ(found.chunks[0].content.size(), 1u);
  ASSERT_EQ(found.chunks[0].imports.size(), 1u);
  EXPECT_EQ(found.chunks[0].imports[0].first, 0u);
  CodeChunk chunk = (*chunks)[0];
  secrets::redact_chunk(chunk, found.chunks[0]);
  EXPECT_EQ(chunk.imports[0], "import lib from \"https://deploy:[REDACTED:connection-string-password]@cdn.internal/lib.js\";");
  EXPECT_EQ(chunk.imports[1], "import a from 'a';");
  EXPECT_EQ(chunk.content.find(pw), std::string::npos);
}

TEST(ChunkSecrets, CleanFileHasNoEntries) {
  FileSecrets found;
  auto chunks = chunk_source("def f():\n    return 1\n", "f.py", "python", "function", {}, &found);
  ASSERT_TRUE(chunks.ok());
  EXPECT_TRUE(found.found.empty());
  EXPECT_TRUE(found.chunks.empty());
}

}  // namespace
}  // namespace morvex::core::chunker
