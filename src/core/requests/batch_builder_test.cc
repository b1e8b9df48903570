/*
 * Pins the exact text and JSON that chunks turn into on their way to a message batch. The tests
 * follow the data: an analysis mode gives the system prompt, a chunk gives the user message,
 * chunks and a config give a request list, and that list gives compact JSON. Later stages reuse
 * the functions of earlier ones as their expected values, so a wrong prompt or message shows up in
 * the literal comparisons of the early tests and not in the later ones.
 */
#include "core/requests/batch_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex::core::batch_builder {
namespace {

using Kind = AnalysisMode::Kind;

CodeChunk make_chunk(std::string id, std::string path, std::string content) {
  CodeChunk chunk;
  chunk.id = std::move(id);
  chunk.file_path = std::move(path);
  chunk.language = "python";
  chunk.chunk_type = ChunkType::Function;
  chunk.content = std::move(content);
  chunk.start_line = 1;
  chunk.end_line = 2;
  return chunk;
}

// The prefix and suffix show which prompt came back, and the byte count catches an edit in the
// middle that both would miss. Any deliberate change of wording has to update the length here too.
TEST(SystemPromptTest, FixedPromptsAreSingleAsciiLinesOfTheirLengths) {
  struct Case {
    Kind kind;
    std::size_t length;
    std::string_view starts;
    std::string_view ends;
  };
  const Case cases[] = {
      {Kind::Summarise, 178, "You are a code analyst. ", "Be specific and technical."},
      {Kind::Dependencies, 239, "You are a dependency analyst. ", "(tight/loose) and suggestions for improvement."},
      {Kind::CodeReview, 238, "You are a senior code reviewer. ", "Be specific with line references."},
      {Kind::TestGeneration, 240, "You are a test engineer. ", "Output only the test code."},
      {Kind::SecurityAudit, 281, "You are a security auditor. ", "Rate severity: critical/high/medium/low/info."},
      {Kind::DocGeneration, 274, "You are a documentation writer. ", "Java: Javadoc /** */ blocks Output the documented code."},
  };
  for (const Case& c : cases) {
    const std::string prompt = AnalysisMode::fixed(c.kind).system_prompt();
    SCOPED_TRACE(prompt);
    EXPECT_EQ(prompt.size(), c.length);
    EXPECT_TRUE(prompt.starts_with(c.starts));
    EXPECT_TRUE(prompt.ends_with(c.ends));
    // A byte of a non-ASCII character fails on either kind of platform: it is negative where char
    // is signed and at least 0x80 where it is unsigned. Line feeds and tabs fail as well, being
    // below 0x20.
    for (char ch : prompt) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << "byte " << int(ch);
    EXPECT_EQ(prompt.find("  "), std::string::npos) << "numbered items are separated by single spaces";
  }
}

TEST(SystemPromptTest, CustomPromptIsUsedVerbatim) {
  // Blanks at both ends survive, so the custom text is not trimmed. The empty prompt below stays
  // empty and does not fall back to the default one.
  EXPECT_EQ(AnalysisMode::custom("  Say hi.\n\t").system_prompt(), "  Say hi.\n\t");
  EXPECT_EQ(AnalysisMode::custom("").system_prompt(), "");
  EXPECT_EQ(AnalysisMode().system_prompt(), AnalysisMode::fixed(Kind::Summarise).system_prompt());
}

TEST(FormatChunkPromptTest, NamedChunkWithImports) {
  CodeChunk chunk = make_chunk("x", "src/util.py", "def load(path):\n    return open(path).read()");
  chunk.name = "load";
  chunk.start_line = 12;
  chunk.end_line = 14;
  chunk.imports = {"import os", "from a import b"};
  // Import lines are indented by two spaces. The content has no line feed at its end, so the one
  // before the closing fence comes from the formatter.
  EXPECT_EQ(format_chunk_prompt(chunk),
            "File: src/util.py\n"
            "Language: python\n"
            "Type: Function\n"
            "Name: load\n"
            "Lines: 12-14\n"
            "\n"
            "Imports:\n"
            "  import os\n"
            "  from a import b\n"
            "\n"
            "Code:\n"
            "```python\n"
            "def load(path):\n    return open(path).read()\n"
            "```\n");
}

TEST(FormatChunkPromptTest, UnnamedChunkWithoutImportsHasNoNameLineOrImportsBlock) {
  CodeChunk chunk = make_chunk("x", "a/b.go", "func() {}");
  chunk.language = "go";
  chunk.chunk_type = ChunkType::Block;
  chunk.start_line = 0;
  // The largest 64-bit unsigned value, 2^64 - 1, which would print as -1 if it passed through a
  // signed type. With a start line of 0 it also shows that line numbers are printed without
  // adjustment.
  chunk.end_line = 18446744073709551615ull;
  EXPECT_EQ(format_chunk_prompt(chunk),
            "File: a/b.go\n"
            "Language: go\n"
            "Type: Block\n"
            "Lines: 0-18446744073709551615\n"
            "\n"
            "Code:\n"
            "```go\n"
            "func() {}\n"
            "```\n");
}

TEST(FormatChunkPromptTest, ValuesAreInsertedAsTheyStand) {
  // A fence inside the content, trailing blanks, CRLF, an empty name and
  // non-ASCII text all pass through untouched.
  CodeChunk chunk = make_chunk("x", "d/ü.rb", "x = 1  \r\n```\ny = \"é\"\n");
  chunk.language = "ruby";
  chunk.chunk_type = ChunkType::Class;
  // A name that is present but empty still gets its "Name: " line; the line is dropped just for a
  // chunk whose name is unset.
  chunk.name = "";
  // The blank at the front of this import follows the two-space indent, so the expected text has
  // three blanks before "require".
  chunk.imports = {" require 'x' "};
  // The content already ends in a line feed and the formatter adds its own regardless, which
  // leaves an empty line before the closing fence.
  EXPECT_EQ(format_chunk_prompt(chunk),
            "File: d/ü.rb\nLanguage: ruby\nType: Class\nName: \nLines: 1-2\n\nImports:\n   require 'x' \n\n"
            "Code:\n```ruby\nx = 1  \r\n```\ny = \"é\"\n\n```\n");
}

TEST(FormatChunkPromptTest, TypeLineUsesTheDisplayName) {
  const std::pair<ChunkType, std::string_view> cases[] = {
      {ChunkType::Function, "Type: Function\n"},
      {ChunkType::Class, "Type: Class\n"},
      {ChunkType::Module, "Type: Module\n"},
      {ChunkType::Block, "Type: Block\n"},
  };
  for (const auto& [type, line] : cases) {
    CodeChunk chunk = make_chunk("x", "p.py", "");
    chunk.chunk_type = type;
    // The expected text includes the line feed, so a display name with anything after it would not
    // match.
    EXPECT_NE(format_chunk_prompt(chunk).find(line), std::string::npos) << line;
  }
}

TEST(BuildRequestsTest, OneRequestPerChunkSharingModelLimitAndPrompt) {
  Config config;
  config.model = "m-1";
  // The largest 32-bit unsigned value, to show that the limit reaches the request without being
  // narrowed or capped.
  config.max_tokens = 4294967295u;
  config.analysis_mode = AnalysisMode::fixed(Kind::SecurityAudit);
  // Duplicate identifiers are kept: nothing is merged or skipped.
  const std::vector<CodeChunk> chunks = {make_chunk("id1", "a.py", "a"), make_chunk("id2", "b.py", "b"),
                                         make_chunk("id1", "a.py", "c")};
  const std::vector<BatchRequest> requests = build_requests(chunks, config);
  // Stops the test here on a wrong count, because the loop runs over the requests and indexes
  // chunks with the same i.
  ASSERT_EQ(requests.size(), 3u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const BatchRequest& r = requests[i];
    EXPECT_EQ(r.custom_id, chunks[i].id);
    EXPECT_EQ(r.params.model, "m-1");
    EXPECT_EQ(r.params.max_tokens, 4294967295u);
    EXPECT_EQ(r.params.system, AnalysisMode::fixed(Kind::SecurityAudit).system_prompt());
    // Has to hold before messages[0] is read, hence an assertion that ends the test.
    ASSERT_EQ(r.params.messages.size(), 1u);
    EXPECT_EQ(r.params.messages[0].role, "user");
    // The first and third chunks share an id but differ in content ("a" and "c"), so a merge or a
    // swap that the id check cannot see fails here.
    EXPECT_EQ(r.params.messages[0].content, format_chunk_prompt(chunks[i]));
  }
  EXPECT_TRUE(build_requests({}, config).empty());
}

TEST(RequestsToJsonTest, EmptyListIsEmptyArray) { EXPECT_EQ(requests_to_json({}), "[]"); }

TEST(RequestsToJsonTest, CompactMembersInOrderWithMinimalEscaping) {
  Config config;
  // A zero limit and an empty system prompt are still written as members, as 0 and "", and are not
  // left out.
  config.model = "m";
  config.max_tokens = 0;
  config.analysis_mode = AnalysisMode::custom("");
  CodeChunk chunk = make_chunk("id\"1", "dir/é.py", "\tx = \"a\\b\"\x01\x1f\x7f/\r\b\f");
  chunk.language = "py";
  const std::string json = requests_to_json(build_requests({chunk, make_chunk("2", "b", "")}, config));
  EXPECT_EQ(json,
            "[{\"custom_id\":\"id\\\"1\",\"params\":{\"model\":\"m\",\"max_tokens\":0,\"system\":\"\","
            "\"messages\":[{\"role\":\"user\",\"content\":\"File: dir/é.py\\nLanguage: py\\nType: Function\\n"
            "Lines: 1-2\\n\\nCode:\\n```py\\n\\tx = \\\"a\\\\b\\\"\\u0001\\u001f\x7f/\\r\\b\\f\\n```\\n\"}]}},"
            "{\"custom_id\":\"2\",\"params\":{\"model\":\"m\",\"max_tokens\":0,\"system\":\"\","
            "\"messages\":[{\"role\":\"user\",\"content\":\"File: b\\nLanguage: python\\nType: Function\\n"
            "Lines: 1-2\\n\\nCode:\\n```python\\n\\n```\\n\"}]}}]");
}

TEST(RequestsToJsonTest, DirectJsonEqualsTheJsonOfTheRequestList) {
  Config config;
  config.model = "m\"\u00e9";
  config.max_tokens = 99;
  CodeChunk named = make_chunk("a", "src/x.py", "def f():\n\treturn \"\\\x01\"");
  named.name = "f";
  named.imports = {"import os", "import\tsys"};
  // The same chunk stands at both ends with a plain one between, so anything carried over from one
  // request to the next, such as a name or imports, would make the two forms differ.
  const std::vector<CodeChunk> chunks = {named, make_chunk("b", "\u00fc.py", ""), named};
  // The default mode, another fixed mode and a custom text with a line feed, which needs escaping
  // inside the system member.
  for (const AnalysisMode& mode : {AnalysisMode(), AnalysisMode::fixed(Kind::DocGeneration), AnalysisMode::custom("a\nb")}) {
    config.analysis_mode = mode;
    // Two routes to the same bytes: straight from chunks to JSON, and through a list of
    // BatchRequest. A change to one has to be made in the other.
    EXPECT_EQ(build_requests_json(chunks, config), requests_to_json(build_requests(chunks, config)));
  }
  EXPECT_EQ(build_requests_json({}, config), "[]");
}

TEST(RequestsToJsonTest, EachRequestKeepsItsOwnModelAndPrompt) {
  // Lists built elsewhere may vary them from one request to the next.
  const auto request = [](std::string model, std::string system) {
    return BatchRequest{"i", {std::move(model), 7, std::move(system), {{"user", "c"}}}};
  };
  // The order matters: a repeated pair, then both values changed, then an empty system prompt
  // beside an earlier model, then an empty model. Output reused from the request before without
  // comparing both values would fail at one of these steps.
  const std::vector<BatchRequest> requests = {request("a", "s\t1"), request("a", "s\t1"), request("b", "s\t2"),
                                              request("a", ""), request("", "")};
  // Takes values that are already escaped, which is why the calls below pass "s\\t1" where the
  // request holds a real tab.
  const auto object = [](std::string_view model, std::string_view system) {
    return "{\"custom_id\":\"i\",\"params\":{\"model\":\"" + std::string(model) + "\",\"max_tokens\":7,\"system\":\"" +
           std::string(system) + "\",\"messages\":[{\"role\":\"user\",\"content\":\"c\"}]}}";
  };
  EXPECT_EQ(requests_to_json(requests), "[" + object("a", "s\\t1") + "," + object("a", "s\\t1") + "," +
                                            object("b", "s\\t2") + "," + object("a", "") + "," + object("", "") + "]");
}

}  // namespace
}  // namespace morvex::core::batch_builder
