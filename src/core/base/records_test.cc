/*
 * Holds the path, identifier and JSON code for analysis results to fixed expectations, error
 * messages and their columns included. Results are written as text and read back by the owning
 * reader, in the compact and the pretty form, with and without line ranges. The last test then
 * takes that owning reader as the measure for two readers that return views, so it leans on the
 * earlier tests having pinned what the owning reader does. Tables drive the larger tests, and
 * their failures print the input at fault.
 */
#include "core/base/records.h"

#include <gtest/gtest.h>

#include "core/base/sha256.h"

namespace morvex::core {
namespace {

TEST(DetectLanguage, UsesTheExactExtensionOfTheLastComponent) {
  struct Case {
    const char* path;
    const char* language;  // nullptr: none
  };
  // The last dot of the last component decides, and something must stand before it: .eslintrc.js
  // is JavaScript and a.d.ts TypeScript, while .ts alone has no extension and dir.py/file has its
  // dot in the directory. Case counts, so lib.PHP finds nothing, and one stray byte after py makes
  // a different extension.
  const Case cases[] = {
      {"src/main.rs", "rust"},   {"a.py", "python"},        {"x.js", "javascript"}, {"x.jsx", "javascript"},
      {"a.d.ts", "typescript"},  {"x.tsx", "typescript"},   {"m.go", "go"},         {"A.java", "java"},
      {"r.rb", "ruby"},          {"p.php", "php"},          {".eslintrc.js", "javascript"},
      {"lib.PHP", nullptr},      {"x.TS", nullptr},         {"y.Py", nullptr},      {".ts", nullptr},
      {".gitignore", nullptr},   {"Makefile", nullptr},     {"README", nullptr},    {"index.mjs", nullptr},
      {"main.c", nullptr},       {"trailing.", nullptr},    {"dir.py/file", nullptr}, {"x.py\xff", nullptr},
  };
  for (const Case& c : cases) {
    const auto language = detect_language(c.path);
    if (c.language == nullptr) {
      EXPECT_FALSE(language.has_value()) << c.path;
    } else {
      EXPECT_EQ(language.value_or("<none>"), c.language) << c.path;
    }
  }
}

TEST(ChunkId, IsTheDigestOfPathAndLineJoined) {
  EXPECT_EQ(chunk_id("src/main.rs", 12), Sha256::hex("src/main.rs12"));
  EXPECT_EQ(chunk_id("src/main.rs", 0), Sha256::hex("src/main.rs0"));
  // Nothing stands between path and line: "a1" with 23 and "a12" with 3 both hash the text a123.
  // Putting a separator there would change every identifier.
  EXPECT_EQ(chunk_id("a1", 23), chunk_id("a12", 3));
  // The largest 64-bit line, 2^64 - 1, has to come out in full, neither narrowed nor turned
  // negative.
  EXPECT_EQ(chunk_id("x", 18446744073709551615u), Sha256::hex("x18446744073709551615"));
  const std::string id = chunk_id("é/ü.py", 7);
  ASSERT_EQ(id.size(), 64u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(ResultJson, WritesEveryMemberInOrderAndReadsItBack) {
  // The first result holds what the writer must escape (quotes, a tab, a newline, a control byte)
  // beside an é that stays raw UTF-8. The second has no name, which is written as null and not
  // left out.
  const std::vector<AnalysisResult> results = {
      {"id1", "src/a.py", ChunkType::Function, "load", "Reads \"a\"\tfile\n\x01 é", ResultStatus::Succeeded},
      {"id2", "unknown:id2", ChunkType::Block, std::nullopt, "Request expired", ResultStatus::Expired},
  };
  const std::string compact = results_to_json(results, false);
  EXPECT_EQ(compact,
            R"([{"chunk_id":"id1","file_path":"src/a.py","chunk_type":"function","name":"load",)"
            R"("analysis":"Reads \"a\"\tfile\n\u0001 é","status":"succeeded"},)"
            R"({"chunk_id":"id2","file_path":"unknown:id2","chunk_type":"block","name":null,)"
            R"("analysis":"Request expired","status":"expired"}])");
  for (bool pretty : {false, true}) {
    const auto back = results_from_json(results_to_json(results, pretty));
    // ASSERT ends the test here on failure, since the next line dereferences the result.
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, results);
  }
  EXPECT_EQ(results_to_json({}, false), "[]");
  EXPECT_EQ(results_to_json({}, true), "[]");
}

TEST(ResultJson, AcceptsTheLenientForms) {
  // No name member, an unknown member of any shape, and the six-value array form.
  const auto read = results_from_json(
      R"( [ {"score":0.9,"status":"errored","analysis":"x","chunk_type":"class","file_path":"f","chunk_id":"c",)"
      R"("extra":{"deep":[1,2,{"a":null}]}},)"
      R"(["c2","g","module",null,"y","canceled"], ["c3","h","function","n","z","succeeded"]] )");
  ASSERT_TRUE(read.ok()) << read.error().message();
  ASSERT_EQ(read->size(), 3u);
  EXPECT_EQ((*read)[0], (AnalysisResult{"c", "f", ChunkType::Class, std::nullopt, "x", ResultStatus::Errored}));
  EXPECT_EQ((*read)[1], (AnalysisResult{"c2", "g", ChunkType::Module, std::nullopt, "y", ResultStatus::Canceled}));
  EXPECT_EQ((*read)[2].name, "n");
  EXPECT_TRUE(results_from_json("[]")->empty());
}

TEST(ResultJson, RejectsMalformedResultsWithTheReadersMessage) {
  struct Case {
    const char* text;
    const char* message;
  };
  // These shared members take 46 bytes, the last comma included; any edit here moves the columns
  // expected below.
  const char* full = R"("chunk_id":"c","file_path":"f","analysis":"a",)";
  // The table keeps only pointers from c_str(), so these strings must be declared before it and
  // stay unchanged. Column 71 is the closing quote of the bad value: 2 bytes for [{, 46 shared, 13
  // for "chunk_type": and 10 for "Function".
  const std::string function_display = std::string(R"([{)") + full + R"("chunk_type":"Function","status":"succeeded"}])";
  const std::string cancelled = std::string(R"([{)") + full + R"("chunk_type":"class","status":"cancelled"}])";
  const std::string twice = std::string(R"([{)") + full + R"("chunk_type":"class","status":"expired","status":"expired"}])";
  // Columns count bytes from 1, so the 5 in [{"chunk_id":5}] is at 14. A missing chunk_id is
  // reported at 73, the closing brace, because only there is it known to be absent. Empty text
  // gives column 0.
  const Case cases[] = {
      {function_display.c_str(),
       "unknown variant `Function`, expected one of `function`, `class`, `module`, `block` at line 1 column 71"},
      {cancelled.c_str(),
       "unknown variant `cancelled`, expected one of `succeeded`, `errored`, `canceled`, `expired` at line 1 column 89"},
      {twice.c_str(), "duplicate field `status` at line 1 column 98"},
      {R"([{"file_path":"f","chunk_type":"class","analysis":"a","status":"expired"}])",
       "missing field `chunk_id` at line 1 column 73"},
      {R"([["c","f","class",null,"a"]])", "invalid length 5, expected struct AnalysisResult with 6 elements at line 1 column 28"},
      {R"([{"chunk_id":5}])", "invalid type: integer `5`, expected a string at line 1 column 14"},
      {"[1]", "invalid type: integer `1`, expected struct AnalysisResult at line 1 column 2"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 1"},
      {"not json", "expected ident at line 1 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[] []", "trailing characters at line 1 column 4"},
      {"[", "EOF while parsing a list at line 1 column 1"},
  };
  for (const Case& c : cases) {
    const auto read = results_from_json(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error().message(), c.message) << c.text;
  }
}

TEST(ResultJson, LineMembersAreWrittenAndReadOnlyInTheirForm) {
  // One result with lines and one without: in this form both members are written either way, as
  // numbers or as null.
  const std::vector<AnalysisResult> results = {
      {"id1", "a.py", ChunkType::Function, "f", "x", ResultStatus::Succeeded, LineRange{3, 10}},
      {"id2", "unknown:id2", ChunkType::Block, std::nullopt, "y", ResultStatus::Errored, std::nullopt},
  };
  const std::string with_lines = results_to_json(results, false, LineMembers::Include);
  EXPECT_EQ(with_lines,
            R"([{"chunk_id":"id1","file_path":"a.py","chunk_type":"function","name":"f","analysis":"x",)"
            R"("status":"succeeded","start_line":3,"end_line":10},)"
            R"({"chunk_id":"id2","file_path":"unknown:id2","chunk_type":"block","name":null,"analysis":"y",)"
            R"("status":"errored","start_line":null,"end_line":null}])");
  for (bool pretty : {false, true}) {
    const auto back = results_from_json(results_to_json(results, pretty, LineMembers::Include), LineMembers::Include);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, results);
  }
  // The plain form neither writes the lines nor reads them.
  std::vector<AnalysisResult> plain = results;
  // Clearing the lines leaves exactly what the plain form can carry; the second result never had
  // any.
  plain[0].lines.reset();
  EXPECT_EQ(results_to_json(results, false), results_to_json(plain, false));
  EXPECT_EQ(*results_from_json(with_lines), plain);
  // The eight-value array form, and the six-value one without lines.
  const auto arrays = results_from_json(R"([["c","f","class",null,"a","expired",1,1],["d","g","block",null,"b","canceled"]])",
                                        LineMembers::Include);
  ASSERT_TRUE(arrays.ok()) << arrays.error().message();
  EXPECT_EQ((*arrays)[0].lines, (LineRange{1, 1}));
  EXPECT_EQ((*arrays)[1].lines, std::nullopt);

  const char* full = R"([{"chunk_id":"c","file_path":"f","chunk_type":"class","analysis":"a","status":"expired",)";
  // The columns build on the 88 bytes of the shared text. A lone "start_line":3 adds 14, so its
  // missing partner is noticed at the brace, column 103. With both present the brace is at 116,
  // where their order is checked. A value of the wrong sign or type is reported at its own first
  // byte: 88 + 13 + 1 = 102.
  const struct {
    std::string members;
    std::string message;
  } faults[] = {
      {R"("start_line":3})", "missing field `end_line` beside `start_line` at line 1 column 103"},
      {R"("end_line":3})", "missing field `start_line` beside `end_line` at line 1 column 101"},
      {R"("start_line":0,"end_line":3})", "invalid lines 0 to 3, expected 1 <= start_line <= end_line at line 1 column 116"},
      {R"("start_line":4,"end_line":3})", "invalid lines 4 to 3, expected 1 <= start_line <= end_line at line 1 column 116"},
      {R"("start_line":-1,"end_line":3})", "invalid value: integer `-1`, expected u32 at line 1 column 102"},
      {R"("start_line":"3","end_line":3})", "invalid type: string \"3\", expected u32 at line 1 column 102"},
  };
  for (const auto& f : faults) {
    const std::string text = std::string(full) + f.members + "]";
    const auto read = results_from_json(text, LineMembers::Include);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error().message(), f.message) << text;
    EXPECT_TRUE(results_from_json(text).ok()) << text;  // the plain form skips them
  }
}

// The view readers must read exactly what the owning reader reads: the same
// values, escapes decoded alike, and on a fault the same message (in place:
// nothing, the caller reading the original again for the message).
TEST(ResultViews, ReadWhatTheOwningReaderReadsWithItsErrors) {
  const std::string texts[] = {
      // escapes of every kind, in every text member, at the start, middle and end
      R"([{"chunk_id":"\"c\"","file_path":"a\\b\/c","chunk_type":"function","name":"\tn\b","analysis":)"
      R"("line\nnext\r\f\u0001 \u00e9 \u20AC \ud83d\ude00 done\\","status":"succeeded"}])",
      // raw non-ASCII, no name member, unknown members, the array form
      R"([{"chunk_id":"c","file_path":"é/ü.py","chunk_type":"class","analysis":"“x” 😀","status":"errored",)"
      R"("extra":{"a":["\n",1]}},["d","g","block",null,"plain","canceled"]])",
      // lines, read only in their form
      R"([{"chunk_id":"c","file_path":"f","chunk_type":"module","name":null,"analysis":"a","status":"expired",)"
      R"("start_line":3,"end_line":9},["d","g","block",null,"b\n","canceled",1,1]])",
      "[]",
      // faults inside strings
      R"([{"chunk_id":"c\q"}])",
      R"([{"chunk_id":"c\u12"}])",
      R"([{"chunk_id":"c\u12G4"}])",
      R"([{"chunk_id":"\udc00"}])",
      R"([{"chunk_id":"\ud800x"}])",
      R"([{"chunk_id":"\ud800\u0041"}])",
      "[{\"chunk_id\":\"a\nb\"}]",
      "[{\"chunk_id\":\"a\xff\"}]",
      "[{\"chunk_id\":\"\xe2\x80\"}]",
      R"([{"chunk_id":"unterminated)",
      R"([{"chunk_id":"ends in an escape\)",
      R"([{"chunk_id":"c","file_path":"f","chunk_type":"class","analysis":"a\n","status":"expired","start_line":3}])",
      // faults outside strings
      R"([{"chunk_id":"c","file_path":"f","chunk_type":"Class","analysis":"a","status":"expired"}])",
      R"([{"chunk_id":"c","file_path":"f","chunk_type":"class","analysis":"a"}])",
      R"([["c","f","class",null,"a\n"]])",
      "[1]",
      "[] []",
  };
  for (const std::string& text : texts) {
    // The same text can pass in one form and fail in the other: start_line alone is skipped under
    // Omit but lacks its end_line under Include.
    for (LineMembers lines : {LineMembers::Omit, LineMembers::Include}) {
      const auto owned = results_from_json(text, lines);
      const auto viewed = result_views_from_json(text, lines);
      std::string given_up = text;  // read in place, over its own bytes
      const auto in_place = result_views_in_place(given_up.data(), given_up.size(), lines);
      ASSERT_EQ(viewed.ok(), owned.ok()) << text;
      // Agreement is asserted first, as the code below dereferences all three results once the
      // owned one is good.
      ASSERT_EQ(in_place.has_value(), owned.ok()) << text;
      if (!owned.ok()) {
        EXPECT_EQ(viewed.error().message(), owned.error().message()) << text;
        continue;
      }
      // Going through pointers lets one loop body check both sets of views without copying them.
      for (const std::vector<ResultView>* read : {&viewed->results, &*in_place}) {
        ASSERT_EQ(read->size(), owned->size()) << text;
        for (std::size_t i = 0; i < owned->size(); ++i) {
          // Turning the owned result into a view gives both sides the same member types; it is
          // used only while owned is alive.
          const ResultView expected = ResultView::of((*owned)[i]);
          const ResultView& got = (*read)[i];
          EXPECT_EQ(got.chunk_id, expected.chunk_id) << text;
          EXPECT_EQ(got.file_path, expected.file_path) << text;
          EXPECT_EQ(got.chunk_type, expected.chunk_type) << text;
          EXPECT_EQ(got.name, expected.name) << text;
          EXPECT_EQ(got.analysis, expected.analysis) << text;
          EXPECT_EQ(got.status, expected.status) << text;
          EXPECT_EQ(got.lines, expected.lines) << text;
        }
      }
    }
  }
}

}  // namespace
}  // namespace morvex::core
