#include "core/base/config.h"

#include <gtest/gtest.h>

namespace morvex::core {
namespace {

TEST(Config, EmptyObjectAndEmptyArrayGiveEveryDefault) {
  for (const char* text : {"{}", "[]", " \n{ } \t", R"({"Include":["x"],"maxTokens":5,"other":{"a":[1,null]}})"}) {
    const auto config = parse_config(text);
    ASSERT_TRUE(config.ok()) << text << ": " << config.error().message();
    EXPECT_TRUE(config->include.empty());
    EXPECT_TRUE(config->exclude.empty());
    EXPECT_EQ(config->chunk_by, "function");
    EXPECT_EQ(config->model, "corvan-lumet-4-5-20251001");
    EXPECT_EQ(config->max_tokens, 512u);
    EXPECT_EQ(config->analysis_mode, AnalysisMode::fixed(AnalysisMode::Kind::Summarise));
    EXPECT_EQ(config->outputs, (std::vector<std::string>{"markdown", "json"}));
    EXPECT_EQ(config->output_dir, "./morvex-output");
    EXPECT_EQ(config->max_file_size, 33554432u);
    EXPECT_EQ(config->chunking, Chunking::Definitions);
    EXPECT_EQ(config->max_chunk_tokens, 4000u);
    EXPECT_EQ(config->min_chunk_tokens, 100u);
  }
}

TEST(Config, ReadsEveryKeyInObjectAndArrayForm) {
  const auto object = parse_config(R"({"include":["src/**"],"exclude":["vendor"],"chunk_by":"all","model":"",)"
                                   R"("max_tokens":0,"analysis_mode":{"custom":""},"outputs":["xml"],"output_dir":"o"})");
  ASSERT_TRUE(object.ok()) << object.error().message();
  EXPECT_EQ(object->include, std::vector<std::string>{"src/**"});
  EXPECT_EQ(object->exclude, std::vector<std::string>{"vendor"});
  EXPECT_EQ(object->chunk_by, "all");
  EXPECT_EQ(object->model, "");
  EXPECT_EQ(object->max_tokens, 0u);
  EXPECT_EQ(object->analysis_mode, AnalysisMode::custom(""));
  EXPECT_EQ(object->outputs, std::vector<std::string>{"xml"});
  EXPECT_EQ(object->output_dir, "o");

  const auto array = parse_config(R"([["src/**"],["vendor"],"all","",0,{"custom":""},["xml"],"o"])");
  ASSERT_TRUE(array.ok()) << array.error().message();
  EXPECT_EQ(*array, *object);

  // A member after the first eight is read in the object form only.
  const auto limited = parse_config(R"({"max_file_size":0})");
  ASSERT_TRUE(limited.ok()) << limited.error().message();
  EXPECT_EQ(limited->max_file_size, 0u);
  EXPECT_EQ(parse_config(R"({"max_file_size":18446744073709551615})")->max_file_size, UINT64_MAX);

  const auto complete = parse_config(R"({"chunking":"complete","max_chunk_tokens":50,"min_chunk_tokens":50})");
  ASSERT_TRUE(complete.ok()) << complete.error().message();
  EXPECT_EQ(complete->chunking, Chunking::Complete);
  EXPECT_EQ(complete->max_chunk_tokens, 50u);
  EXPECT_EQ(complete->min_chunk_tokens, 50u);
  EXPECT_EQ(parse_config(R"({"chunking":"definitions"})")->chunking, Chunking::Definitions);

  const auto short_array = parse_config(R"([["a"],[],"class"])");
  ASSERT_TRUE(short_array.ok());
  EXPECT_EQ(short_array->chunk_by, "class");
  EXPECT_EQ(short_array->model, default_model());
}

// Without "languages" a scan reads the first eight rows by their own
// extensions; with it, the rows named (or all) and their further extensions.
TEST(Config, LanguagesChooseTheRowsRead) {
  EXPECT_EQ(parse_config("{}")->languages, languages::Choice::by_default());
  EXPECT_FALSE(parse_config("{}")->default_ignores);
  const auto chosen = parse_config(R"({"languages":["c","python"],"header_language":"cpp","default_ignores":true})");
  ASSERT_TRUE(chosen.ok());
  EXPECT_TRUE(chosen->languages.chosen);
  EXPECT_TRUE(chosen->languages.headers_are_cpp);
  EXPECT_TRUE(chosen->default_ignores);
  EXPECT_TRUE(chosen->languages.holds(*languages::find("c")));
  EXPECT_TRUE(chosen->languages.holds(*languages::find("python")));
  EXPECT_FALSE(chosen->languages.holds(*languages::find("go")));
  const auto all = parse_config(R"({"languages":"all"})");
  ASSERT_TRUE(all.ok());
  for (const languages::Language& language : languages::all()) EXPECT_TRUE(all->languages.holds(language));
}

TEST(Config, ReadsEveryAnalysisModeForm) {
  struct Case {
    const char* json;
    AnalysisMode mode;
  };
  using K = AnalysisMode::Kind;
  const Case cases[] = {
      {R"("summarise")", AnalysisMode::fixed(K::Summarise)},
      {R"("dependencies")", AnalysisMode::fixed(K::Dependencies)},
      {R"("code_review")", AnalysisMode::fixed(K::CodeReview)},
      {R"("test_generation")", AnalysisMode::fixed(K::TestGeneration)},
      {R"("security_audit")", AnalysisMode::fixed(K::SecurityAudit)},
      {R"("doc_generation")", AnalysisMode::fixed(K::DocGeneration)},
      {R"({"code_review":null})", AnalysisMode::fixed(K::CodeReview)},
      {R"({ "custom" : "Be brief.\n" })", AnalysisMode::custom("Be brief.\n")},
  };
  for (const Case& c : cases) {
    const auto config = parse_config(std::string(R"({"analysis_mode":)") + c.json + "}");
    ASSERT_TRUE(config.ok()) << c.json << ": " << config.error().message();
    EXPECT_EQ(config->analysis_mode, c.mode) << c.json;
  }
}

TEST(Config, RejectsBadValuesWithTheReadersMessage) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"model":"a","model":"a"})", "duplicate field `model` at line 1 column 22"},
      {R"({"max_tokens":512.0})", "invalid type: floating point `512.0`, expected u32 at line 1 column 15"},
      {R"({"max_tokens":"512"})", "invalid type: string \"512\", expected u32 at line 1 column 15"},
      {R"({"max_tokens":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 15"},
      {R"({"max_tokens":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 15"},
      {R"({"max_tokens":1e3})", "invalid type: floating point `1e3`, expected u32 at line 1 column 15"},
      {R"({"include":null})", "invalid type: null, expected a sequence at line 1 column 12"},
      {R"({"include":[1]})", "invalid type: integer `1`, expected a string at line 1 column 13"},
      {R"({"chunk_by":null})", "invalid type: null, expected a string at line 1 column 13"},
      {R"({"analysis_mode":"Summarise"})",
       "unknown variant `Summarise`, expected one of `summarise`, `dependencies`, `code_review`, `test_generation`, "
       "`security_audit`, `doc_generation`, `custom` at line 1 column 28"},
      {R"({"analysis_mode":"custom"})", "invalid type: unit variant, expected newtype variant at line 1 column 25"},
      {R"({"analysis_mode":{"custom":null}})", "invalid type: null, expected a string at line 1 column 28"},
      {R"({"analysis_mode":{"summarise":1}})", "invalid type: integer `1`, expected unit variant at line 1 column 31"},
      {R"({"analysis_mode":{"summarise":null,"custom":"x"}})", "expected `}` at line 1 column 35"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"42", "invalid type: integer `42`, expected struct Config at line 1 column 1"},
      {R"("{}")", "invalid type: string \"{}\", expected struct Config at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{\n\"model\": 1}", "invalid type: integer `1`, expected a string at line 2 column 10"},
      {R"([[],[],"f","m",1,"summarise",[],"o",9])",
       "invalid length 9, expected struct Config with at most 8 elements at line 1 column 38"},
      {R"({"max_file_size":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 18"},
      {R"({"max_file_size":18446744073709551616})",
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 18"},
      {R"({"max_file_size":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 18"},
      {R"({"max_file_size":null})", "invalid type: null, expected u64 at line 1 column 18"},
      {R"({"chunking":"Complete"})",
       "unknown variant `Complete`, expected `definitions` or `complete` at line 1 column 22"},
      {R"({"max_chunk_tokens":0})", "max_chunk_tokens must be at least 1"},
      {R"({"languages":"some"})",
       "invalid languages `some`, expected \"all\" or an array of language names at line 1 column 14"},
      {R"({"languages":["c","C++"]})",
       "unknown language `C++` in languages, expected one of go, java, rust, ruby, python, php, typescript, "
       "javascript, c, cpp, csharp, kotlin, swift, scala, bash, lua, dart, elixir at line 1 column 14"},
      {R"({"languages":null})", "invalid type: null, expected a sequence at line 1 column 14"},
      {R"({"header_language":"c++"})", "unknown variant `c++`, expected `c` or `cpp` at line 1 column 24"},
      {R"({"default_ignores":1})", "invalid type: integer `1`, expected a boolean at line 1 column 20"},
      {R"({"max_chunk_tokens":10,"min_chunk_tokens":11})", "min_chunk_tokens must not be above max_chunk_tokens"},
  };
  for (const Case& c : cases) {
    const auto config = parse_config(c.text);
    ASSERT_FALSE(config.ok()) << c.text;
    EXPECT_EQ(config.error().message(), c.message) << c.text;
  }
  EXPECT_TRUE(parse_config(R"({"max_tokens":4294967295})").ok());
}

}  // namespace
}  // namespace morvex::core
