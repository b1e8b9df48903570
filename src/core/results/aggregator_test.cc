/*
 * Runs small JSON Lines texts through `aggregate` and `aggregate_json` and compares the joined
 * results, error messages and counts with exact expected values. Helpers build chunks and result
 * lines, and two wrappers unwrap the outcome: one expects a list, the other an error message. Most
 * checks join to no chunks, since reading a line and deriving its status do not depend on the
 * join. Later tests turn to scale and randomly damaged bytes, then hold the directly written JSON
 * against the JSON of the list.
 */
#include "core/results/aggregator.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace morvex::core::aggregator {
namespace {

// The language is fixed because the join does not read it: `aggregate` looks a chunk up by `id`
// and copies only its path, type and name.
CodeChunk make_chunk(std::string id, std::string path, ChunkType type, std::optional<std::string> name) {
  CodeChunk chunk;
  chunk.id = std::move(id);
  chunk.file_path = std::move(path);
  chunk.language = "go";
  chunk.chunk_type = type;
  chunk.name = std::move(name);
  return chunk;
}

// `id` and `text` are pasted between JSON quotes as they stand, so a caller passes them already
// escaped; a bare quote or line feed in either would break the line. With the id "id" and the text
// "t" the line is 99 bytes long, which a column number below relies on.
std::string succeeded_line(std::string_view id, std::string_view text) {
  return std::string(R"({"custom_id":")") + std::string(id) +
         R"(","result":{"type":"succeeded","message":{"content":[{"type":"text","text":")" + std::string(text) +
         R"("}]}}})";
}

// The results of `text` joined to no chunks; fails the test on an error.
std::vector<AnalysisResult> aggregate_ok(std::string_view text, const std::vector<CodeChunk>& chunks = {}) {
  auto results = aggregate(text, chunks);
  // The streamed part of a gtest check is evaluated only when the check fails, so `error()` is
  // asked for only when there is an error.
  EXPECT_TRUE(results.ok()) << results.error().message();
  // EXPECT_TRUE lets the function run on after a failure, so the value is taken only on success
  // and a failed read gives an empty list.
  return results.ok() ? std::move(results).value() : std::vector<AnalysisResult>{};
}

// Returns the message of the expected error. If the text is accepted, the test is marked failed
// and the empty string returned matches no expected message either. No chunks are needed, since a
// line that does not read fails before it is joined.
std::string aggregate_error(std::string_view text) {
  auto results = aggregate(text, {});
  EXPECT_FALSE(results.ok()) << "accepted: " << text;
  return results.ok() ? std::string() : results.error().message();
}

TEST(AggregateTest, JoinsEachLineToTheLastChunkWithItsIdentifier) {
  const std::vector<CodeChunk> chunks = {
      make_chunk("a", "first.go", ChunkType::Function, "f"),
      make_chunk("b", "b.go", ChunkType::Class, std::nullopt),
      make_chunk("a", "second.go", ChunkType::Module, "m"),  // replaces the first "a"
      make_chunk("unused", "c.go", ChunkType::Function, "g"),
  };
  // The id "abc" begins with the known "a", so a lookup by prefix would show up as a wrong path.
  // "a" comes twice, and each of its lines must give a result of its own, in line order.
  const std::string text = succeeded_line("a", "x") + "\n" + succeeded_line("b", "y") + "\n" +
                           succeeded_line("abc", "z") + "\n" + succeeded_line("a", "w");
  const std::vector<AnalysisResult> results = aggregate_ok(text, chunks);
  const std::vector<AnalysisResult> expected = {
      {"a", "second.go", ChunkType::Module, "m", "x", ResultStatus::Succeeded},
      {"b", "b.go", ChunkType::Class, std::nullopt, "y", ResultStatus::Succeeded},
      {"abc", "unknown:abc", ChunkType::Block, std::nullopt, "z", ResultStatus::Succeeded},
      {"a", "second.go", ChunkType::Module, "m", "w", ResultStatus::Succeeded},
  };
  EXPECT_EQ(results, expected);
}

TEST(AggregateTest, BlankTextGivesAnEmptyList) {
  // U+2028 is a line separator in Unicode but does not split lines here, only the line feed does;
  // it is trimmed as white space, so the last text is two blank lines.
  for (std::string_view text : {"", "\n", "\r\n\r\n", "  \t\n\n \v\f\n", "\u00a0\u3000\n\u2028"}) {
    EXPECT_TRUE(aggregate_ok(text).empty()) << text;
  }
  EXPECT_EQ(AggregationStats::of({}), AggregationStats{});
}

TEST(AggregateTest, LinesSplitAtLineFeedsAndTrimUnicodeWhiteSpace) {
  const std::string line = succeeded_line("id", "t");
  // Every White_Space character, around the line, between lines and alone on a line.
  const std::string_view spaces[] = {"\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085",
                                     "\u00a0", "\u1680", "\u2000", "\u2005", "\u200a", "\u2028", "\u2029",
                                     "\u202f", "\u205f", "\u3000"};
  for (std::string_view space : spaces) {
    const std::string s(space);
    // Line feeds stand between the two records whatever `s` is, so the count stays at two. When
    // `s` is itself a line feed it only adds blank lines, which give no result.
    const std::string text = s + line + s + "\r\n" + s + "\r\n\n" + s + s + line + s + s;
    // The character is printed in escaped form, as white space would be invisible in the failure
    // text.
    EXPECT_EQ(aggregate_ok(text).size(), 2u) << "white space " << testing::PrintToString(s);
  }
  // The last line needs no line feed; a CRLF ends a line like a line feed.
  EXPECT_EQ(aggregate_ok(line + "\r\n" + line + "\n" + line).size(), 3u);
}

TEST(AggregateTest, CharactersThatAreNotWhiteSpaceAreNotTrimmed) {
  // A byte-order mark, a zero-width space, and a bare lead byte of a space.
  for (std::string_view prefix : {"\ufeff", "\u200b", "\xe2\x80", "\xc2"}) {
    // The two broken prefixes are the first bytes of real spaces: e2 80 begins U+2000 and c2
    // begins U+00A0. Trimming must match whole characters, or it would eat these bytes and let the
    // line through.
    const std::string line = std::string(prefix) + succeeded_line("id", "t");
    EXPECT_TRUE(aggregate_error(line).starts_with("Failed to parse JSONL line: ")) << line;
  }
  // The record takes 99 bytes, so the zero-width space after it starts at column 100, where the
  // reader expects the line to end.
  EXPECT_EQ(aggregate_error(succeeded_line("id", "t") + "\u200b"),
            "Failed to parse JSONL line: trailing characters at line 1 column 100 — line: " +
                succeeded_line("id", "t") + "\u200b");
}

TEST(AggregateTest, StatusAndAnalysisFollowTheResultType) {
  // `result` is the JSON value of the line's "result" member; the loop below wraps it in a full
  // line.
  struct Case {
    std::string_view result;
    ResultStatus status;
    std::string_view analysis;
  };
  const Case cases[] = {
      // The first block with a text, even an empty one; blocks without text are passed over.
      {R"({"type":"succeeded","message":{"content":[{"type":"image"},{"type":"text","text":"x"}]}})",
       ResultStatus::Succeeded, "x"},
      {R"({"type":"succeeded","message":{"content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]}})",
       ResultStatus::Succeeded, "a"},
      {R"({"type":"succeeded","message":{"content":[{"type":"t","text":null},{"type":"t","text":""},{"type":"t","text":"c"}]}})",
       ResultStatus::Succeeded, ""},
      {R"({"type":"succeeded","message":{"content":[]}})", ResultStatus::Succeeded, ""},
      {R"({"type":"succeeded","message":null})", ResultStatus::Succeeded, ""},
      {R"({"type":"succeeded"})", ResultStatus::Succeeded, ""},
      {R"({"type":"succeeded","message":{"content":[{"type":"text","text":"\"q\" \u00e9\n"}]},"error":{"type":"E","message":"m"}})",
       ResultStatus::Succeeded, "\"q\" é\n"},
      {R"({"type":"errored","error":{"type":"E1","message":"busy"}})", ResultStatus::Errored, "E1: busy"},
      // The service's own form: the error one level down.
      {R"({"type":"errored","error":{"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}}})",
       ResultStatus::Errored, "overloaded_error: Overloaded"},
      {R"({"type":"errored","error":{"error":{"message":"m","type":"invalid_request_error","x":[1]},"type":"error"}})",
       ResultStatus::Errored, "invalid_request_error: m"},
      // With a message of its own, the outer error is the line's.
      {R"({"type":"errored","error":{"type":"E2","message":"outer","error":{"type":"E3","message":"inner"}}})",
       ResultStatus::Errored, "E2: outer"},
      {R"({"type":"errored","error":null,"message":{"content":[{"type":"text","text":"x"}]}})", ResultStatus::Errored,
       "Unknown error"},
      {R"({"type":"errored"})", ResultStatus::Errored, "Unknown error"},
      {R"({"type":"canceled","error":{"type":"E","message":"m"}})", ResultStatus::Canceled, "Request was canceled"},
      {R"({"type":"expired"})", ResultStatus::Expired, "Request expired"},
      {R"({"type":"Succeeded"})", ResultStatus::Errored, "Unknown result type: Succeeded"},
      {R"({"type":"pending"})", ResultStatus::Errored, "Unknown result type: pending"},
      {R"({"type":""})", ResultStatus::Errored, "Unknown result type: "},
      {R"({"type":"cancelled"})", ResultStatus::Errored, "Unknown result type: cancelled"},
  };
  // All in one text, so that nothing of one line carries over to the next.
  std::string text;
  // The reader reuses one RawLine whose reset clears only the two flags and leaves the old texts
  // in place. The case with a null error follows one that read "E2" and "outer", so with a flag
  // left set it would give "E2: outer" instead of "Unknown error".
  for (const Case& c : cases) text += R"({"custom_id":"id","result":)" + std::string(c.result) + "}\n";
  const std::vector<AnalysisResult> results = aggregate_ok(text);
  // This must stop the test on a mismatch, because the loop pairs results with cases by index and
  // a longer list would run past the end of `cases`.
  ASSERT_EQ(results.size(), std::size(cases));
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].status, cases[i].status) << cases[i].result;
    EXPECT_EQ(results[i].analysis, cases[i].analysis) << cases[i].result;
  }
}

TEST(AggregateTest, RecordsMayBeGivenAsArraysAndUnknownMembersAreSkipped) {
  // In array form members go by position. In the first line the three brackets before "text" open
  // the message record, its content array and the first block. The second line gives null for the
  // message, which its place requires. The third has its members out of order, with unknown ones
  // at several levels, among them 1e400, which is beyond the range of a double but is only
  // skipped.
  const std::string lines[] = {
      R"(["id",["succeeded",[[["text","x"]]],null]])",
      R"(["id",["errored",null,["E1","busy"]]])",
      R"({"result":{"x":[1,{"y":null}],"type":"succeeded","message":{"content":[{"text":"x","type":"text","z":{}}],"id":"m"},"usage":{"n":1e400}},"custom_id":"id","extra":[[[]]],"n":-123456789012345678901234567890.5e-99999})",
  };
  EXPECT_EQ(aggregate_ok(lines[0])[0].analysis, "x");
  EXPECT_EQ(aggregate_ok(lines[1])[0].analysis, "E1: busy");
  EXPECT_EQ(aggregate_ok(lines[2])[0].analysis, "x");
}

// One bad line must give an error instead of a shorter list, with the reader's exact wording and
// column.
TEST(AggregateTest, MalformedLinesFailTheWholeCall) {
  struct Case {
    std::string line;
    std::string_view description;  // the reader's, with its position
  };
  // Columns count bytes from 1. A missing field is reported at the brace that closes its record:
  // the first line is 29 bytes long and fails at 29. A wrong type is reported where the value
  // starts, so the 7 after the 13 bytes of `{"custom_id":` is at 14. When an inner error cannot
  // stand in, the column is that of the outer error's closing brace: 89 in the first such case,
  // while the inner object closes at 88.
  const Case cases[] = {
      {R"({"result":{"type":"expired"}})", "missing field `custom_id` at line 1 column 29"},
      {R"({"custom_id":"a"})", "missing field `result` at line 1 column 17"},
      {R"({"custom_id":"a","result":{"type":"expired"},"result":{"type":"expired"}})",
       "duplicate field `result` at line 1 column 55"},
      {R"({"custom_id":7,"result":{"type":"expired"}})", "invalid type: integer `7`, expected a string at line 1 column 14"},
      {R"({"custom_id":"a","result":"expired"})",
       "invalid type: string \"expired\", expected struct RawResultBody at line 1 column 27"},
      {R"({"custom_id":"a","result":{}})", "missing field `type` at line 1 column 28"},
      {R"({"custom_id":"a","result":{"type":null}})", "invalid type: null, expected a string at line 1 column 35"},
      {R"({"custom_id":"a","result":{"type":"succeeded","message":{}}})",
       "missing field `content` at line 1 column 58"},
      {R"({"custom_id":"a","result":{"type":"succeeded","message":{"content":null}}})",
       "invalid type: null, expected a sequence at line 1 column 68"},
      {R"({"custom_id":"a","result":{"type":"succeeded","message":{"content":[{"text":"x"}]}}})",
       "missing field `type` at line 1 column 80"},
      {R"({"custom_id":"a","result":{"type":"succeeded","message":{"content":[{"type":"text","text":1}]}}})",
       "invalid type: integer `1`, expected a string at line 1 column 91"},
      {R"({"custom_id":"a","result":{"type":"errored","error":{"type":"E"}}})",
       "missing field `message` at line 1 column 64"},
      {R"({"custom_id":"a","result":{"type":"errored","error":{"message":"m"}}})",
       "missing field `type` at line 1 column 67"},
      // An inner error stands in only when it has a string type and message.
      {R"({"custom_id":"a","result":{"type":"errored","error":{"type":"error","error":{"type":"E"}}}})",
       "missing field `message` at line 1 column 89"},
      {R"({"custom_id":"a","result":{"type":"errored","error":{"type":"error","error":{"type":"E","message":3}}}})",
       "missing field `message` at line 1 column 101"},
      {R"({"custom_id":"a","result":{"type":"errored","error":{"type":"error","error":"Overloaded"}}})",
       "missing field `message` at line 1 column 89"},
      {R"({"custom_id":"a","result":{"type":"errored","error":{"error":{"type":"E","message":"m"}}}})",
       "missing field `type` at line 1 column 88"},
      {R"(["a"])", "invalid length 1, expected struct RawBatchResult with 2 elements at line 1 column 5"},
      {R"(["a",["expired",null]])", "invalid length 2, expected struct RawResultBody with 3 elements at line 1 column 22"},
      {R"(["a",["succeeded",[],null]])", "invalid length 0, expected struct RawMessage with 1 element at line 1 column 21"},
      {R"(["a",["succeeded",[[["text"]]],null]])",
       "invalid length 1, expected struct RawContent with 2 elements at line 1 column 29"},
      {R"(["a",["errored",null,["E"]]])", "invalid length 1, expected struct RawError with 2 elements at line 1 column 27"},
      {R"(["a",["expired",null,null],3])",
       "invalid length 3, expected struct RawBatchResult with at most 2 elements at line 1 column 29"},
      {R"({"custom_id":"a","result":{"type":"expired"}} {"custom_id":"b","result":{"type":"expired"}})",
       "trailing characters at line 1 column 47"},
      {R"("a")", "invalid type: string \"a\", expected struct RawBatchResult at line 1 column 1"},
      {R"({"custom_id":"a","result":{"type":"expired"})", "EOF while parsing an object at line 1 column 44"},
      {"{\"custom_id\":\"a\xff\",\"result\":{\"type\":\"expired\"}}", "invalid unicode code point at line 1 column 16"},
  };
  for (const Case& c : cases) {
    // These lines are short and have no white space at either end, so the echo after the dash is
    // the whole line unchanged.
    EXPECT_EQ(aggregate_error(c.line),
              "Failed to parse JSONL line: " + std::string(c.description) + " \u2014 line: " + c.line);
  }
}

TEST(AggregateTest, ErrorQuotesTheTrimmedLineAndDropsEarlierResults) {
  const std::string good = succeeded_line("a", "x");
  // The bad line is the third: a good one, an empty one, then this one. Around its record stand
  // two spaces and a tab, and after it a space, an ideographic space and a carriage return, all of
  // which trimming removes.
  const std::string text = good + "\n\n  \t{\"custom_id\":\"b\"} \u3000\r\n" + good + "\n";
  // Column 17 is the closing brace of the trimmed line; counted with the three leading white-space
  // characters it would be 20.
  EXPECT_EQ(aggregate_error(text),
            "Failed to parse JSONL line: missing field `result` at line 1 column 17 — line: {\"custom_id\":\"b\"}");
  // The message keeps the line's own position; the error names its line in the text.
  auto failed = aggregate(text, {});
  ASSERT_FALSE(failed.ok());
  // The line number counts blank lines too: two line feeds come before the bad line, plus one
  // gives 3.
  EXPECT_EQ(failed.error().line(), 3u);
}

TEST(AggregateTest, ALongBadLineIsEchoedCutToItsFirstKibibyteAndItsLength) {
  const std::string long_text(2'000'000, 'a');
  // This record is valid up to its end and fails only on the extra "x", after the long text has
  // been read.
  const std::string trailing = succeeded_line("id", long_text) + "x";
  // Here the long string stands where the result record belongs, so the reader's message names it
  // as well and two long texts have to be cut.
  const std::string wrong_type = R"({"custom_id":"id","result":")" + long_text + R"("})";
  for (const std::string& line : {trailing, wrong_type}) {
    const std::string message = aggregate_error(line);
    const std::string marker = "\u2026 (" + std::to_string(line.size()) + " bytes)";
    // The worst case quotes two pieces of 1024 bytes, 2048 in all, plus the fixed wording and two
    // length markers, which stays well under 3000.
    EXPECT_LT(message.size(), 3000u);
    EXPECT_TRUE(message.ends_with(" \u2014 line: " + line.substr(0, 1024) + marker)) << message.substr(0, 200);
  }
  // The reader's own message cuts the string it names, too.
  EXPECT_TRUE(aggregate_error(wrong_type).starts_with("Failed to parse JSONL line: invalid type: string \"" +
                                                      long_text.substr(0, 1024) + "\u2026 (2000000 bytes)\", expected"));
}

// Large and hostile inputs: each gives a complete list or one error.
TEST(AggregateTest, LargeAndDeepInputs) {
  // A line of more than 10 MB.
  const std::string big(10u << 20, 'x');
  // 10 << 20 is 10,485,760 bytes. Comparing sizes instead of texts keeps a failure from printing
  // them all.
  EXPECT_EQ(aggregate_ok(succeeded_line("id", big))[0].analysis.size(), big.size());

  // Unknown members nested a million levels deep, and numbers of any size.
  const std::size_t depth = 1'000'000;
  // Unknown members are skipped at whatever depth they have, so skipping must not use a stack
  // frame for each bracket: a million of them could exhaust the stack.
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_EQ(aggregate_ok(R"({"custom_id":"d","deep":)" + deep + R"(,"result":{"type":"expired","n":)" +
                         std::string(1'000'000, '9') + "}}")[0]
                .status,
            ResultStatus::Expired);
  // The text ends right after an opening bracket, where a value may follow, hence the error about
  // a value and not about an array or object.
  const std::string unclosed = R"({"custom_id":"d","deep":)" + std::string(depth, '[');
  EXPECT_TRUE(aggregate_error(unclosed).starts_with("Failed to parse JSONL line: EOF while parsing a value"));

  // A million lines.
  std::string many;
  const std::string line = R"({"custom_id":"k","result":{"type":"expired"}})";
  for (int i = 0; i < 1'000'000; ++i) many.append(line).append("\n");
  const std::vector<AnalysisResult> results = aggregate_ok(many);
  ASSERT_EQ(results.size(), 1'000'000u);
  // No chunks were given, so even the last of the lines, which share one id, is marked unknown
  // with the path made from that id.
  EXPECT_EQ(results.back().file_path, "unknown:k");
}

// Damages a valid two-line text at random places and requires either a list or a properly prefixed
// error, with no other outcome such as a crash.
TEST(AggregateTest, ArbitraryBytesGiveAListOrOneError) {
  // The doubled backslashes put JSON escapes into the text, so edits can also hit the middle of an
  // escape sequence. The second line mixes the forms: arrays outside, an object for the error.
  const std::string seed = succeeded_line("id", "hello \\n \\u00e9") + "\n" +
                           R"(["id",["errored",null,{"type":"E","message":"m","x":[1.5e3,true,false]}]])";
  // The seed is fixed and the standard defines the output of mt19937, so the rounds are the same
  // on each run and a failure can be repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 20000; ++round) {
    std::string text = seed;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % text.size();
      // An edit overwrites one byte with any value, removes one to eight bytes (`erase` stops at
      // the end of the text), or inserts one of ten characters that matter to JSON. The last of
      // these inserts a backslash or the letter n, not a line feed.
      switch (random() % 3) {
        case 0: text[at] = static_cast<char>(random() % 256); break;
        case 1: text.erase(at, 1 + random() % 8); break;
        default: text.insert(at, 1, "{}[]\",:\\n0"[random() % 10]); break;
      }
      // The next edit takes a remainder by the text's size, which must not be zero.
      if (text.empty()) text.push_back('x');
    }
    auto results = aggregate(text, {});
    if (!results.ok()) {
      EXPECT_TRUE(results.error().message().starts_with("Failed to parse JSONL line: ")) << results.error().message();
    } else {
      // Edits can spoil, join or blank lines, but the seed holds only two records, so a text that
      // still reads gives at most two results.
      EXPECT_LE(results->size(), 2u);
    }
  }
}

// The two calls take different paths: `aggregate` decodes each analysis, while `aggregate_json`
// keeps it in escaped form and writes it straight out. Their output must still agree byte for
// byte.
TEST(AggregateJsonTest, WritesTheJsonOfTheListAndFailsAsItDoes) {
  // The last "a" has an empty name and "b" has none, two states the JSON of both paths must render
  // alike.
  const std::vector<CodeChunk> chunks = {
      make_chunk("a", "dir/a \"quoted\".go", ChunkType::Function, "f\tg"),
      make_chunk("b", "b.go", ChunkType::Class, std::nullopt),
      make_chunk("a", "later.go", ChunkType::Module, ""),
  };
  // Escapes the writer keeps, drops (solidus) and makes (controls in \u form),
  // text outside ASCII, every status, unknown ids, blank and CRLF lines.
  const std::string text =
      succeeded_line("a", R"(line\none \"q\" \\ \/ \u00e9\ud83d\ude00 \u0001\u001f\b\f\r\t é)") + "\r\n\n" +
      succeeded_line("b", "") + "\n" + succeeded_line("zz", "unknown") + "\n" +
      R"({"custom_id":"b","result":{"type":"errored","error":{"type":"E\n","message":"m\u0000"}}})" + "\n" +
      R"({"custom_id":"a","result":{"type":"canceled"}})" + "\n" + R"({"custom_id":"q","result":{"type":"odd\""}})" +
      "\n  \n" + R"(["b",["expired",null,null]])" + "\n";
  Result<std::string> json = aggregate_json(text, chunks);
  ASSERT_TRUE(json.ok()) << json.error().message();
  EXPECT_EQ(*json, results_to_json(aggregate_ok(text, chunks), /*pretty=*/false));
  // Blank text opens and closes the array without an element, and is not an error.
  EXPECT_EQ(*aggregate_json("\n", chunks), "[]");

  // The bad line comes after good ones, so part of the array is already written when it fails; the
  // caller must get the error and not that part.
  const std::string bad = text + "{\"custom_id\":\"b\"}\n" + succeeded_line("a", "after");
  Result<std::string> failed = aggregate_json(bad, chunks);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), aggregate(bad, chunks).error().message());
}

TEST(AggregationStatsTest, CountsEachStatus) {
  // "pending" is no known type and so counts as errored, which gives the one error expected below.
  const std::string text = succeeded_line("a", "") + "\n" + succeeded_line("b", "") + "\n" +
                           R"({"custom_id":"c","result":{"type":"pending"}})" + "\n" +
                           R"({"custom_id":"d","result":{"type":"expired"}})";
  const AggregationStats stats = AggregationStats::of(aggregate_ok(text));
  // The parentheses around the initializer are needed: the preprocessor does not treat braces as
  // grouping, so the commas inside would split the macro's arguments.
  EXPECT_EQ(stats, (AggregationStats{.total = 4, .succeeded = 2, .errored = 1, .canceled = 0, .expired = 1}));
}

}  // namespace
}  // namespace morvex::core::aggregator
