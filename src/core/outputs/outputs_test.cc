/*
 * Checks the renderers mostly against whole expected texts, so a change of a single byte in a
 * report shows up. Small hand-made result lists go through the dispatcher or straight to a
 * renderer, first in the plain form and then with line numbers. Escaping and quoting are also
 * compared with slow, obvious versions over many generated texts. The last tests turn Markdown
 * into HTML and look at the tags that come out, with ordinary and with hostile input.
 */
#include "core/outputs/outputs.h"
#include "core/outputs/markdown_html.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace morvex::core::outputs {
namespace {

// Leaves the line range unset; tests that need one assign it afterwards.
AnalysisResult make(std::string id, std::string path, ChunkType type, std::optional<std::string> name,
                    std::string analysis, ResultStatus status = ResultStatus::Succeeded) {
  return AnalysisResult{std::move(id), std::move(path), type, std::move(name), std::move(analysis), status};
}

// Renders in the plain form, without lines. A failure is recorded and gives an empty text, so the
// calling test goes on to its own comparison without reading a value that is not there.
std::string rendered(const std::vector<AnalysisResult>& results, std::string_view format) {
  Result<std::string> text = render(results, format);
  EXPECT_TRUE(text.ok()) << format << ": " << text.error().message();
  return text.ok() ? text.value() : std::string();
}

// ---- dispatcher --------------------------------------------------------------

TEST(Render, EveryFormatNameSelectsItsRenderer) {
  // The paths are in reverse order and one result is unnamed and failed, so formats that group by
  // file differ visibly from those that keep the input order.
  const std::vector<AnalysisResult> results = {
      make("c1", "b.py", ChunkType::Function, "f", "one"),
      make("c2", "a.py", ChunkType::Class, std::nullopt, "two", ResultStatus::Errored),
  };
  // The expected texts come from calling the renderers directly: this test is about which one a
  // name selects, and the tests below are about what each writes.
  const struct {
    std::string_view format;
    std::string expected;
  } cases[] = {
      {"json", render_json(results)},         {"jsonl", render_jsonl(results)},
      {"csv", render_csv(results)},           {"md", render_markdown(results)},
      {"markdown", render_markdown(results)}, {"html", render_html(results)},
      {"sarif", render_sarif(results)},       {"vector", render_vector(results)},
      {"vector-json", render_vector(results)},
  };
  for (const auto& c : cases) EXPECT_EQ(rendered(results, c.format), c.expected) << c.format;
}

TEST(Render, RejectsEveryOtherNameExactlyAsGiven) {
  // Near misses of real names: other case, a space on either side, a cut-off name, an underscore
  // for the hyphen, a trailing line feed. They show that names are compared whole, with no
  // trimming or folding.
  for (std::string_view format : {"JSON", "Json", " json", "json ", "", "htm", "vector_json", "markdown\n"}) {
    Result<std::string> text = render({}, format);
    // Stops the test here if the render succeeded, because there would be no error to read on the
    // next line.
    ASSERT_FALSE(text.ok()) << format;
    EXPECT_EQ(text.error().message(), "Unsupported output format: " + std::string(format));
  }
  // A long name is echoed by its first KiB and its length.
  const std::string long_name(100'000, 'x');
  Result<std::string> text = render({}, long_name);
  ASSERT_FALSE(text.ok());
  // Of the 100000 bytes the first 1024 are repeated, followed by an ellipsis and the full length.
  EXPECT_EQ(text.error().message(), "Unsupported output format: " + long_name.substr(0, 1024) + "\u2026 (100000 bytes)");
}

// ---- empty lists -------------------------------------------------------------

TEST(Render, EmptyListTexts) {
  // JSON Lines has nothing around its records, so no results means no text at all, while CSV still
  // writes its header row.
  EXPECT_EQ(rendered({}, "jsonl"), "");
  EXPECT_EQ(rendered({}, "csv"), "chunk_id,file_path,chunk_type,name,status,analysis\n");
  // A status with no results is still listed with a zero, so readers can rely on all the members
  // being there.
  EXPECT_EQ(rendered({}, "json"),
            "{\n"
            "  \"stats\": {\n"
            "    \"total\": 0,\n"
            "    \"succeeded\": 0,\n"
            "    \"errored\": 0,\n"
            "    \"canceled\": 0,\n"
            "    \"expired\": 0\n"
            "  },\n"
            "  \"results\": []\n"
            "}");
  EXPECT_EQ(rendered({}, "vector"), "{\n  \"documents\": []\n}");
  EXPECT_EQ(rendered({}, "md"),
            "# Morvex Analysis Report\n\n## Summary\n\n| Metric | Value |\n|--------|-------|\n"
            "| Total chunks | 0 |\n| Succeeded | 0 |\n| Errored | 0 |\n| Canceled | 0 |\n| Expired | 0 |\n\n"
            "## Results by File\n\n");
  // With no results there are no rules either: the list is filled from the chunk types that occur,
  // not from a fixed set.
  EXPECT_EQ(rendered({}, "sarif"),
            "{\n"
            "  \"$schema\": "
            "\"https://raw.githubusercontent.com/oasis-tcs/sarif-spec/main/sarif-2.1/schema/sarif-schema-2.1.0.json\",\n"
            "  \"version\": \"2.1.0\",\n"
            "  \"runs\": [\n"
            "    {\n"
            "      \"tool\": {\n"
            "        \"driver\": {\n"
            "          \"name\": \"morvex\",\n"
            "          \"version\": \"0.1.0\",\n"
            "          \"informationUri\": \"https://github.com/morvex/morvex#readme\",\n"
            "          \"rules\": []\n"
            "        }\n"
            "      },\n"
            "      \"results\": []\n"
            "    }\n"
            "  ]\n"
            "}");
}

// Also ties kHtmlHeadSize to the real page: a change of the styles or title that alters the length
// must change the constant too.
TEST(Html, EmptyListIsTheHeadAndThreeZeroBoxes) {
  const std::string page = rendered({}, "html");
  // Must be fatal, since taking a substring from beyond the end of the page would throw.
  ASSERT_GT(page.size(), kHtmlHeadSize);
  const std::string head = page.substr(0, kHtmlHeadSize);
  EXPECT_TRUE(head.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n"));
  EXPECT_TRUE(head.ends_with("</style>\n</head>\n<body>\n<h1>Morvex Analysis Report</h1>\n"));
  // Together with the start and the end checked above, the count of line feeds guards the part of
  // the head that is not spelled out here.
  EXPECT_EQ(std::count(head.begin(), head.end(), '\n'), 27);
  // Canceled and expired results have no box of their own, unlike in the JSON and Markdown
  // summaries.
  EXPECT_EQ(page.substr(kHtmlHeadSize),
            "<div class=\"stats\">\n"
            "<div class=\"stat\"><div class=\"stat-value\">0</div><div class=\"stat-label\">Total</div></div>\n"
            "<div class=\"stat\"><div class=\"stat-value\">0</div><div class=\"stat-label\">Succeeded</div></div>\n"
            "<div class=\"stat\"><div class=\"stat-value\">0</div><div class=\"stat-label\">Errored</div></div>\n"
            "</div>\n\n"
            "</body>\n</html>\n");
}

// ---- JSON and JSON Lines -------------------------------------------------------

TEST(Json, CountsStatusesAndWritesResultsPretty) {
  // Results of a.rs stand on both sides of one of b.rs, so grouping by file would change their
  // order. No result is canceled, to see that count written as 0.
  const std::vector<AnalysisResult> results = {
      make("c1", "a.rs", ChunkType::Function, "main", "ok", ResultStatus::Succeeded),
      make("c2", "a.rs", ChunkType::Block, std::nullopt, "line 1\nsays \"hi\"\x01 café", ResultStatus::Errored),
      make("c3", "b.rs", ChunkType::Class, "S", "", ResultStatus::Expired),
      make("c4", "a.rs", ChunkType::Module, "m", "x", ResultStatus::Succeeded),
  };
  const std::string text = rendered(results, "json");
  EXPECT_TRUE(text.starts_with(
      "{\n  \"stats\": {\n    \"total\": 4,\n    \"succeeded\": 2,\n    \"errored\": 1,\n"
      "    \"canceled\": 0,\n    \"expired\": 1\n  },\n  \"results\": [\n"))
      << text;
  EXPECT_NE(text.find("    {\n"
                      "      \"chunk_id\": \"c2\",\n"
                      "      \"file_path\": \"a.rs\",\n"
                      "      \"chunk_type\": \"block\",\n"
                      "      \"name\": null,\n"
                      "      \"analysis\": \"line 1\\nsays \\\"hi\\\"\\u0001 café\",\n"
                      "      \"status\": \"errored\"\n"
                      "    },\n"),
            std::string::npos)
      << text;
  // Input order, equal paths included, and no line feed after the last brace.
  EXPECT_LT(text.find("\"c1\""), text.find("\"c2\""));
  // c3 belongs to b.rs and c4 to a.rs, so this order holds only if the results are not sorted by
  // path.
  EXPECT_LT(text.find("\"c3\""), text.find("\"c4\""));
  EXPECT_TRUE(text.ends_with("\"status\": \"succeeded\"\n    }\n  ]\n}")) << text;
}

// The texts hold quotes, a backslash, line breaks and a control byte. They must be escaped, as a
// raw line feed within a record would split it in two.
TEST(JsonLines, OneCompactObjectPerLineThatReadsBack) {
  const std::vector<AnalysisResult> results = {
      make("c1", "dir/naïve file.py", ChunkType::Function, std::nullopt, "a \"quoted\"\r\n\ttext\\ 日本語 \x1f"),
      make("c2", "a.py", ChunkType::Class, "K", "", ResultStatus::Canceled),
  };
  const std::string text = rendered(results, "jsonl");
  EXPECT_EQ(text,
            "{\"chunk_id\":\"c1\",\"file_path\":\"dir/naïve file.py\",\"chunk_type\":\"function\",\"name\":null,"
            "\"analysis\":\"a \\\"quoted\\\"\\r\\n\\ttext\\\\ 日本語 \\u001f\",\"status\":\"succeeded\"}\n"
            "{\"chunk_id\":\"c2\",\"file_path\":\"a.py\",\"chunk_type\":\"class\",\"name\":\"K\","
            "\"analysis\":\"\",\"status\":\"canceled\"}\n");
  // Every line is the JSON of its result: reading the lines back gives the list.
  std::string as_array(1, '[');
  as_array.append(text).push_back(']');
  // The first raw line feed is the one between the two records, since those in the texts are
  // escaped. A comma there makes an array, and the line feed after the second record stays as
  // harmless white space before the bracket.
  as_array[as_array.find('\n')] = ',';
  Result<std::vector<AnalysisResult>> back = results_from_json(as_array);
  ASSERT_TRUE(back.ok()) << back.error().message();
  // Comparing with the input shows that the escapes are not only written as expected but also read
  // back without loss.
  EXPECT_EQ(*back, results);
}

// ---- CSV -----------------------------------------------------------------------

TEST(Csv, QuotesOnlyFieldsThatNeedIt) {
  // Commas, double quotes, carriage returns and line feeds call for quoting. Spaces, tabs,
  // semicolons, apostrophes and UTF-8 letters do not. A single quote mark becomes four: two for
  // itself doubled and two around the field.
  const struct {
    std::string analysis;
    std::string field;
  } cases[] = {
      {"plain text", "plain text"},
      {"   ", "   "},
      {"", ""},
      {"a, b", "\"a, b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\ronly", "\"cr\ronly\""},
      {"crlf\r\n", "\"crlf\r\n\""},
      {"tab\there; semi 'apostrophe' café", "tab\there; semi 'apostrophe' café"},
  };
  for (const auto& c : cases) {
    const std::vector<AnalysisResult> results = {make("id", "a.py", ChunkType::Function, "f", c.analysis)};
    // The analysis is the last column, so its field stands right before the line feed that ends
    // the row, even when it contains a line feed itself.
    EXPECT_EQ(render_csv(results), "chunk_id,file_path,chunk_type,name,status,analysis\n"
                                   "id,a.py,Function,f,Succeeded," + c.field + "\n")
        << c.analysis;
  }
}

// CSV shows types and statuses capitalised, where JSON has them in lower case, and writes a
// missing name as an empty field. Quoting applies to paths and names as well as to analyses.
TEST(Csv, DisplayFormsEmptyNameAndQuotedPathsInInputOrder) {
  const std::vector<AnalysisResult> results = {
      make("c1", "z.py", ChunkType::Function, std::nullopt, "x"),
      make("c2", "a,b.py", ChunkType::Class, "say \"K\"", "y", ResultStatus::Errored),
      make("c3", "z.py", ChunkType::Module, "m", "z", ResultStatus::Canceled),
      make("c4", "z.py", ChunkType::Block, "b", "w", ResultStatus::Expired),
  };
  // Row c2 comes between rows of z.py, which shows that CSV does not group by file.
  EXPECT_EQ(render_csv(results),
            "chunk_id,file_path,chunk_type,name,status,analysis\n"
            "c1,z.py,Function,,Succeeded,x\n"
            "c2,\"a,b.py\",Class,\"say \"\"K\"\"\",Errored,y\n"
            "c3,z.py,Module,m,Canceled,z\n"
            "c4,z.py,Block,b,Expired,w\n");
}

// ---- Markdown -------------------------------------------------------------------

TEST(Markdown, GroupsByFileBytewiseAndKeepsTextsAsTheyAre) {
  // The paths are chosen for byte order: "B" (0x42) sorts before "a" (0x61), and "src/a.rs" before
  // "src/a/b.rs" because "." (0x2E) is less than "/" (0x2F). The two results of a.py keep their
  // input order.
  const std::vector<AnalysisResult> results = {
      make("c1", "src/a/b.rs", ChunkType::Function, "inner", "In `b`.", ResultStatus::Succeeded),
      make("c2", "a.py", ChunkType::Class, std::nullopt, "| pipe | *star*", ResultStatus::Canceled),
      make("c3", "src/a.rs", ChunkType::Function, "main", "failed\n", ResultStatus::Errored),
      make("c4", "B.py", ChunkType::Module, "B", "mod", ResultStatus::Expired),
      make("c5", "a.py", ChunkType::Block, "second", "again", ResultStatus::Succeeded),
  };
  // Success carries no tag while the other statuses do. The text "failed\n" keeps its own line
  // feed before the two that the report adds, which gives the three before the rule.
  EXPECT_EQ(rendered(results, "markdown"),
            "# Morvex Analysis Report\n\n## Summary\n\n| Metric | Value |\n|--------|-------|\n"
            "| Total chunks | 5 |\n| Succeeded | 2 |\n| Errored | 1 |\n| Canceled | 1 |\n| Expired | 1 |\n\n"
            "## Results by File\n\n"
            "### `B.py`\n\n"
            "#### `B` [EXPIRED]\n\n**Type:** Module\n\nmod\n\n---\n\n"
            "### `a.py`\n\n"
            "#### `(unnamed)` [CANCELED]\n\n**Type:** Class\n\n| pipe | *star*\n\n---\n\n"
            "#### `second`\n\n**Type:** Block\n\nagain\n\n---\n\n"
            "### `src/a.rs`\n\n"
            "#### `main` [ERROR]\n\n**Type:** Function\n\nfailed\n\n\n---\n\n"
            "### `src/a/b.rs`\n\n"
            "#### `inner`\n\n**Type:** Function\n\nIn `b`.\n\n---\n\n");
}

TEST(Markdown, LineBreaksInPathsAndNamesShowAsSpaces) {
  // Each would otherwise end the heading and start a block of its own.
  const std::vector<AnalysisResult> results = {
      make("c1", "a\n# Injected Heading\n.py", ChunkType::Function, "f\r\n---\rg", "text\nstays", ResultStatus::Succeeded),
      make("c2", "b.py", ChunkType::Function, "\n\n- item", "t"),
  };
  const std::string text = render_markdown(results);
  // Each line break turns into one space, and a carriage return with its line feed counts as one
  // break: "f\r\n---\rg" becomes "f --- g".
  EXPECT_NE(text.find("### `a # Injected Heading .py`\n\n#### `f --- g`\n\n"), std::string::npos) << text;
  // Two line feeds make two spaces, so breaks next to each other are not merged.
  EXPECT_NE(text.find("#### `  - item`\n\n"), std::string::npos) << text;
  // Analysis texts keep their lines, and nothing else changes.
  EXPECT_NE(text.find("\n\ntext\nstays\n\n---"), std::string::npos) << text;
  // With the line feed gone, the "#" from the path stays inside the code span of the heading and
  // cannot start one.
  EXPECT_EQ(text.find("\n# Injected"), std::string::npos);
}

TEST(Markdown, NonAsciiPathsSortAfterAscii) {
  const std::vector<AnalysisResult> results = {
      make("c1", "é.py", ChunkType::Function, "e", "1"),
      make("c2", "z.py", ChunkType::Function, "z", "2"),
  };
  // The first byte of "é" is 0xC3, above "z" (0x7A) only when bytes are compared as unsigned; as
  // signed chars it would be negative and come first.
  const std::string text = render_markdown(results);
  EXPECT_LT(text.find("### `z.py`"), text.find("### `é.py`"));
}

// ---- HTML -----------------------------------------------------------------------

TEST(Html, EscapesTheFourCharactersOnly) {
  // Text that already looks escaped is escaped again, so the page shows what the analysis really
  // says: "&lt;" must appear as those four characters, not as a less-than sign.
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {"plain café 日本", "plain café 日本"},
      {"a & b", "a &amp; b"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"&amp;", "&amp;amp;"},
      {"&lt;", "&amp;lt;"},
      {"it's", "it's"},
      {"<&>\"", "&lt;&amp;&gt;&quot;"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_escape(c.in), c.out) << c.in;
}

TEST(Html, GroupsResultsWithBadgesAndEscapedTexts) {
  // Markup characters are placed in a path, a name and an analysis, as each is written by a
  // different part of the page.
  const std::vector<AnalysisResult> results = {
      make("c1", "b<1>.py", ChunkType::Function, "f&g", "<img src=x onerror=\"alert(1)\">", ResultStatus::Succeeded),
      make("c2", "a.py", ChunkType::Class, std::nullopt, "bad", ResultStatus::Errored),
      make("c3", "b<1>.py", ChunkType::Module, "m", "late", ResultStatus::Canceled),
      make("c4", "a.py", ChunkType::Block, "x", "old", ResultStatus::Expired),
  };
  const std::string page = rendered(results, "html");
  // The boxes read 4, 1 and 1 because canceled and expired results count only in the total. These
  // two share a badge class and differ in the label. The a.py group comes first although the list
  // starts with the other file.
  EXPECT_EQ(page.substr(kHtmlHeadSize),
            "<div class=\"stats\">\n"
            "<div class=\"stat\"><div class=\"stat-value\">4</div><div class=\"stat-label\">Total</div></div>\n"
            "<div class=\"stat\"><div class=\"stat-value\">1</div><div class=\"stat-label\">Succeeded</div></div>\n"
            "<div class=\"stat\"><div class=\"stat-value\">1</div><div class=\"stat-label\">Errored</div></div>\n"
            "</div>\n\n"
            "<h2><code>a.py</code></h2>\n"
            "<div class=\"result\">\n"
            "<div class=\"result-header\"><h3><code>(unnamed)</code></h3>"
            "<span class=\"badge badge-error\">ERROR</span></div>\n"
            "<div class=\"analysis\">bad</div>\n"
            "</div>\n"
            "<div class=\"result\">\n"
            "<div class=\"result-header\"><h3><code>x</code></h3>"
            "<span class=\"badge badge-warn\">EXPIRED</span></div>\n"
            "<div class=\"analysis\">old</div>\n"
            "</div>\n"
            "<h2><code>b&lt;1&gt;.py</code></h2>\n"
            "<div class=\"result\">\n"
            "<div class=\"result-header\"><h3><code>f&amp;g</code></h3>"
            "<span class=\"badge badge-success\">OK</span></div>\n"
            "<div class=\"analysis\">&lt;img src=x onerror=&quot;alert(1)&quot;&gt;</div>\n"
            "</div>\n"
            "<div class=\"result\">\n"
            "<div class=\"result-header\"><h3><code>m</code></h3>"
            "<span class=\"badge badge-warn\">CANCELED</span></div>\n"
            "<div class=\"analysis\">late</div>\n"
            "</div>\n"
            "</body>\n</html>\n");
}

// ---- SARIF ----------------------------------------------------------------------

TEST(Sarif, RulesInOrderOfFirstOccurrenceAndLevelsByStatus) {
  // Three of the four chunks are functions, with the class between them, so a rule repeated per
  // result or sorted by name would show.
  const std::vector<AnalysisResult> results = {
      make("c1", "src/my file.ts", ChunkType::Function, "f", "two\nlines", ResultStatus::Succeeded),
      make("c2", "lib/ünï.py", ChunkType::Class, "K", "k", ResultStatus::Errored),
      make("c3", "a.go", ChunkType::Function, "g", "c", ResultStatus::Canceled),
      make("c4", "a.go", ChunkType::Function, "h", "e", ResultStatus::Expired),
  };
  const std::string text = rendered(results, "sarif");
  EXPECT_NE(text.find("          \"rules\": [\n"
                      "            {\n"
                      "              \"id\": \"morvex/function-review\",\n"
                      "              \"shortDescription\": {\n"
                      "                \"text\": \"Analysis of a function chunk\"\n"
                      "              }\n"
                      "            },\n"
                      "            {\n"
                      "              \"id\": \"morvex/class-review\",\n"
                      "              \"shortDescription\": {\n"
                      "                \"text\": \"Analysis of a class chunk\"\n"
                      "              }\n"
                      "            }\n"
                      "          ]\n"),
            std::string::npos)
      << text;
  // The plain form writes the path as it is, with its space. Percent-encoding belongs to the form
  // with lines, tested further down.
  EXPECT_NE(text.find("      \"results\": [\n"
                      "        {\n"
                      "          \"ruleId\": \"morvex/function-review\",\n"
                      "          \"message\": {\n"
                      "            \"text\": \"two\\nlines\"\n"
                      "          },\n"
                      "          \"level\": \"note\",\n"
                      "          \"locations\": [\n"
                      "            {\n"
                      "              \"physicalLocation\": {\n"
                      "                \"artifactLocation\": {\n"
                      "                  \"uri\": \"src/my file.ts\"\n"
                      "                }\n"
                      "              }\n"
                      "            }\n"
                      "          ]\n"
                      "        },\n"),
            std::string::npos)
      << text;
  // Levels in input order; the name and chunk identifier never appear.
  std::vector<std::string> levels;
  for (std::size_t at = text.find("\"level\": \""); at != std::string::npos; at = text.find("\"level\": \"", at + 1)) {
    // 10 is the length of the searched text, so `start` is the first character of the level and
    // the next quotation mark ends it.
    const std::size_t start = at + 10;
    levels.push_back(text.substr(start, text.find('"', start) - start));
  }
  // Success is a note and an error is an error; canceled and expired results are both warnings.
  EXPECT_EQ(levels, (std::vector<std::string>{"note", "error", "warning", "warning"}));
  EXPECT_NE(text.find("\"uri\": \"lib/ünï.py\""), std::string::npos);
  EXPECT_EQ(text.find("\"c1\""), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n  ]\n}"));
}

// The types come in an order that is not alphabetical, so the rules can match it only by following
// first occurrence.
TEST(Sarif, EveryChunkTypeHasItsRule) {
  const std::vector<AnalysisResult> results = {
      make("c1", "a", ChunkType::Block, std::nullopt, ""),
      make("c2", "a", ChunkType::Module, std::nullopt, ""),
      make("c3", "a", ChunkType::Class, std::nullopt, ""),
      make("c4", "a", ChunkType::Function, std::nullopt, ""),
  };
  const std::string text = render_sarif(results);
  const std::size_t block = text.find("\"id\": \"morvex/block-review\",\n              \"shortDescription\": {\n"
                                      "                \"text\": \"Analysis of a code block chunk\"");
  const std::size_t module = text.find("\"id\": \"morvex/module-review\",\n              \"shortDescription\": {\n"
                                       "                \"text\": \"Analysis of a module chunk\"");
  // Both must be found before positions are compared: npos is the largest value, and a missing
  // rule would pass for a late one.
  ASSERT_NE(block, std::string::npos) << text;
  ASSERT_NE(module, std::string::npos) << text;
  EXPECT_LT(block, module);
  EXPECT_LT(module, text.find("\"id\": \"morvex/class-review\""));
  EXPECT_LT(text.find("\"id\": \"morvex/class-review\""), text.find("\"id\": \"morvex/function-review\""));
}

// ---- word-at-a-time scans -----------------------------------------------------------

// Texts of every length up to 40 mixing plain ASCII, UTF-8 letters (bytes with
// the high bit set, such as 0xA6 that differs from "&" only there) and every
// character the HTML escapes and the CSV quoting look for, at every position.
std::vector<std::string> scan_texts() {
  // The first four pieces need neither escaping nor quoting. Half of the rounds draw only from
  // them, which gives long stretches with nothing to find; the other half draw from all sixteen.
  const std::vector<std::string> pieces = {"a", "Z", " ", "é", "¦", "日", "😀", "&", "<", ">", "\"", ",", "\r", "\n", "'", "\t"};
  // The fixed seed and the generator's standardised sequence give the same texts on every run, so
  // a failure can be repeated.
  std::mt19937 random(12345);
  std::vector<std::string> texts;
  // 41 lengths with 40 rounds each make 1640 texts. A piece is added whole, so a text may run up
  // to three bytes past the length when the last one is a four-byte character.
  for (std::size_t length = 0; length <= 40; ++length) {
    for (int round = 0; round < 40; ++round) {
      std::string text;
      while (text.size() < length) text += pieces[random() % (round < 20 ? 4 : pieces.size())];
      texts.push_back(text);
    }
  }
  return texts;
}

// A slow but plain replacement to compare with. `from` must not be empty.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text. Starting at the same place would find the "&" of
  // "&amp;" again and never end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(Html, EscapeMatchesFourReplacementsInOrder) {
  for (const std::string& text : scan_texts()) {
    // The ampersand has to be first; done later it would escape the ampersands of the other three
    // replacements and turn "&lt;" into "&amp;lt;".
    std::string expected = replace_all(text, "&", "&amp;");
    expected = replace_all(expected, "<", "&lt;");
    expected = replace_all(expected, ">", "&gt;");
    expected = replace_all(expected, "\"", "&quot;");
    // Fatal, so that one fault is reported once with its text instead of hundreds of times.
    ASSERT_EQ(html_escape(text), expected) << text;
  }
}

TEST(Csv, QuotingMatchesTheRuleOnEveryText) {
  for (const std::string& text : scan_texts()) {
    // States the quoting rule in one line, to be held against the renderer's own scan.
    const bool quoted = text.find_first_of(",\"\r\n") != std::string::npos;
    std::string field = text;
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // too: a"b gives "a""b".
    if (quoted) field = '"' + replace_all(text, "\"", "\"\"").append(1, '"');
    const std::vector<AnalysisResult> results = {make("id", "p", ChunkType::Block, std::nullopt, text)};
    ASSERT_EQ(render_csv(results), "chunk_id,file_path,chunk_type,name,status,analysis\nid,p,Block,,Succeeded," + field + "\n")
        << text;
  }
}

// ---- vector documents -------------------------------------------------------------

TEST(Vector, DocumentsLeaveOutAnAbsentName) {
  // A missing name is left out of the metadata here, where JSON writes null. A failed result still
  // becomes a document, told apart only by its status.
  const std::vector<AnalysisResult> results = {
      make("c1", "a.py", ChunkType::Function, "f", "does \"x\"\n"),
      make("c2", "a.py", ChunkType::Class, std::nullopt, "request failed", ResultStatus::Errored),
  };
  EXPECT_EQ(rendered(results, "vector-json"),
            "{\n"
            "  \"documents\": [\n"
            "    {\n"
            "      \"id\": \"c1\",\n"
            "      \"text\": \"does \\\"x\\\"\\n\",\n"
            "      \"metadata\": {\n"
            "        \"file_path\": \"a.py\",\n"
            "        \"chunk_type\": \"function\",\n"
            "        \"name\": \"f\",\n"
            "        \"status\": \"succeeded\"\n"
            "      }\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"c2\",\n"
            "      \"text\": \"request failed\",\n"
            "      \"metadata\": {\n"
            "        \"file_path\": \"a.py\",\n"
            "        \"chunk_type\": \"class\",\n"
            "        \"status\": \"errored\"\n"
            "      }\n"
            "    }\n"
            "  ]\n"
            "}");
}

// ---- reports with lines -------------------------------------------------------------

std::vector<AnalysisResult> results_with_lines() {
  // The first path needs percent-encoding, and the second result gets no range, which stands for a
  // chunk whose place is not known.
  std::vector<AnalysisResult> results = {
      make("c1", "src/my file#1.ts", ChunkType::Function, "f", "one", ResultStatus::Succeeded),
      make("c2", "unknown:c2", ChunkType::Block, std::nullopt, "two", ResultStatus::Errored),
      make("c3", "a.py", ChunkType::Class, "K", "three", ResultStatus::Succeeded),
  };
  // A range of several lines, and below a range of one line, which Markdown words differently.
  results[0].lines = LineRange{3, 10};
  results[2].lines = LineRange{7, 7};
  return results;
}

// One name for each renderer; the second names "markdown" and "vector-json" would only repeat the
// work.
constexpr std::string_view kFormats[] = {"json", "jsonl", "csv", "md", "html", "sarif", "vector"};

// Renders the same results with and without ranges. Equal texts mean a range cannot leak into a
// report that did not ask for lines.
TEST(RenderWithLines, PlainReportsIgnoreLines) {
  std::vector<AnalysisResult> without = results_with_lines();
  for (AnalysisResult& r : without) r.lines.reset();
  for (std::string_view format : kFormats) {
    EXPECT_EQ(rendered(results_with_lines(), format), rendered(without, format)) << format;
  }
}

TEST(RenderWithLines, EachFormatShowsTheLinesItHasAPlaceFor) {
  const std::vector<AnalysisResult> results = results_with_lines();
  // Like `rendered`, but asks for the lines.
  const auto report = [&](std::string_view format) {
    Result<std::string> text = render(results, format, LineMembers::Include);
    EXPECT_TRUE(text.ok()) << format;
    return text.ok() ? *text : std::string();
  };
  // JSON Lines writes both members as null when the range is unknown, so each record has the same
  // members.
  EXPECT_EQ(report("jsonl"),
            R"({"chunk_id":"c1","file_path":"src/my file#1.ts","chunk_type":"function","name":"f","analysis":"one",)"
            R"("status":"succeeded","start_line":3,"end_line":10})" "\n"
            R"({"chunk_id":"c2","file_path":"unknown:c2","chunk_type":"block","name":null,"analysis":"two",)"
            R"("status":"errored","start_line":null,"end_line":null})" "\n"
            R"({"chunk_id":"c3","file_path":"a.py","chunk_type":"class","name":"K","analysis":"three",)"
            R"("status":"succeeded","start_line":7,"end_line":7})" "\n");
  EXPECT_NE(report("json").find("      \"status\": \"succeeded\",\n      \"start_line\": 3,\n      \"end_line\": 10\n"),
            std::string::npos);
  // The two columns come after the analysis. Unknown lines leave both empty, which is why the row
  // of c2 ends in two commas.
  EXPECT_EQ(report("csv"),
            "chunk_id,file_path,chunk_type,name,status,analysis,start_line,end_line\n"
            "c1,src/my file#1.ts,Function,f,Succeeded,one,3,10\n"
            "c2,unknown:c2,Block,,Errored,two,,\n"
            "c3,a.py,Class,K,Succeeded,three,7,7\n");
  const std::string markdown = report("markdown");
  EXPECT_NE(markdown.find("#### `f` (lines 3-10)\n\n"), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("#### `(unnamed)` [ERROR]\n\n"), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("#### `K` (line 7)\n\n"), std::string::npos) << markdown;
  const std::string html = report("html");
  EXPECT_NE(html.find("<h3><code>f</code> <small>lines 3-10</small></h3><span class=\"badge badge-success\">"),
            std::string::npos);
  EXPECT_NE(html.find("<h3><code>(unnamed)</code></h3><span class=\"badge badge-error\">"), std::string::npos);
  const std::string vector = report("vector");
  EXPECT_NE(vector.find("\"status\": \"succeeded\",\n        \"start_line\": 3,\n        \"end_line\": 10\n"),
            std::string::npos);
  // The status is the last member here, which shows that unknown lines are left out of vector
  // metadata instead of being null.
  EXPECT_NE(vector.find("\"chunk_type\": \"block\",\n        \"status\": \"errored\"\n      }"), std::string::npos);

  const std::string sarif = report("sarif");
  // With lines included the uri is a proper reference as well: the space becomes %20 and "#"
  // becomes %23, as it would otherwise start a fragment.
  EXPECT_NE(sarif.find("              \"physicalLocation\": {\n"
                       "                \"artifactLocation\": {\n"
                       "                  \"uri\": \"src/my%20file%231.ts\"\n"
                       "                },\n"
                       "                \"region\": {\n"
                       "                  \"startLine\": 3,\n"
                       "                  \"endLine\": 10\n"
                       "                }\n"
                       "              }\n"),
            std::string::npos)
      << sarif;
  // A result whose chunk is unknown has no region; its uri stays relative.
  EXPECT_NE(sarif.find("\"uri\": \"unknown%3Ac2\"\n                }\n              }\n"), std::string::npos) << sarif;
}

TEST(RenderWithLines, UrisAreRelativeReferencesWithEveryOtherBytePercentEncoded) {
  // The slash stays as the separator, and "%" becomes %25 so that a percent sign in a file name is
  // not decoded as an escape. UTF-8 is encoded byte by byte: "ü" is C3 BC and gives %C3%BC.
  const struct {
    std::string_view path, uri;
  } cases[] = {
      {"src/a-b_c.d~e/Z9.ts", "src/a-b_c.d~e/Z9.ts"},
      {"my file.py", "my%20file.py"},
      {"c:/x.go", "c%3A/x.go"},
      {"100%/a?b#c[d]@e!f$g&h'i(j)k*l+m,n;o=p.rs", "100%25/a%3Fb%23c%5Bd%5D%40e%21f%24g%26h%27i%28j%29k%2Al%2Bm%2Cn%3Bo%3Dp.rs"},
      {"lib/ünï.py", "lib/%C3%BCn%C3%AF.py"},
      {"a\\b\"c", "a%5Cb%22c"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(uri_reference(c.path), c.uri) << c.path;
}

}  // namespace
}  // namespace morvex::core::outputs

namespace morvex::core::outputs {
namespace {

// Collects the appended HTML in a fresh string, so the expected texts hold nothing else.
std::string markdown_html(std::string_view text) {
  std::string out;
  append_markdown_html(out, text);
  return out;
}

TEST(MarkdownHtml, RendersTheCommonBlocksAndInlines) {
  // A level-two heading comes out as h4, and the "<" inside the code span is escaped like other
  // text.
  EXPECT_EQ(markdown_html("## Review\n\n**Severity:** medium, *why* `a<b`"),
            "<h4>Review</h4>\n<p><strong>Severity:</strong> medium, <em>why</em> <code>a&lt;b</code></p>\n");
  // The inner list sits inside the item "one", which closes only after it. The numbered item is at
  // the same column as the bullets but of the other kind, so the first list ends and a new one
  // begins.
  EXPECT_EQ(markdown_html("- one\n  - two\n- three\n\n1. first"),
            "<ul>\n<li>one<ul>\n<li>two</li>\n</ul>\n</li>\n<li>three</li>\n</ul>\n<ol>\n<li>first</li>\n</ol>\n");
  // No line feed comes before the closing code tag, because one is written only between lines of
  // the block.
  EXPECT_EQ(markdown_html("```python\nif a < b and c & d:\n```"),
            "<figure><figcaption>python</figcaption><pre><code>if a &lt; b and c &amp; d:</code></pre></figure>\n");
  // The address goes on to the parenthesis that balances the opening one, so "a_(b)" stays whole.
  // The scheme is matched in either case and kept as it was written.
  EXPECT_EQ(markdown_html("[docs](https://example.com/a_(b)) [x](HTTP://e.org)"),
            "<p><a href=\"https://example.com/a_(b)\" rel=\"noopener noreferrer nofollow\" target=\"_blank\">docs</a> "
            "<a href=\"HTTP://e.org\" rel=\"noopener noreferrer nofollow\" target=\"_blank\">x</a></p>\n");
}

TEST(MarkdownHtml, NoTagOrAttributeOfTheTextSurvives) {
  // Each text tries another way in: raw tags, script-like schemes in mixed case or after a space,
  // a quotation mark within an address, one in a fence's info, and tags inside emphasis, code and
  // table cells.
  const std::string_view hostile[] = {
      "<img src=x onerror=alert(1)>",
      "[x](javascript:alert(1)) [y](JaVaScRiPt:alert(1)) [z](data:text/html,<b>) [w]( javascript:alert(1))",
      "[q](https://e.com/\"onmouseover=\"alert(1))",
      "</script><script>alert(1)</script></noscript>",
      "```js\" onload=\"alert(1)\n</code></pre>\n```",
      "**<b onclick=alert(1)>x</b>** _<i>_ `<s>`",
      "| <a> | b |\n|---|---|\n| <img> | [x](vbscript:x) |",
  };
  // These are the tags the renderer writes from its own literals. A new tag in the renderer has to
  // be added here as well.
  const std::set<std::string> allowed = {"p",     "h3",     "h4",    "h5",    "h6",    "ul", "ol", "li",
                                         "strong", "em",    "code",  "pre",   "figure", "figcaption",
                                         "a",     "blockquote", "hr", "table", "thead", "tbody", "tr", "th", "td"};
  for (const std::string_view text : hostile) {
    const std::string html = markdown_html(text);
    // Every tag is one the renderer makes; only a link has attributes, and its target is http(s).
    for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
      const std::size_t end = html.find('>', at);
      ASSERT_NE(end, std::string::npos) << html;
      std::string tag = html.substr(at + 1, end - at - 1);
      // Closing tags are checked by the same name as opening ones.
      if (!tag.empty() && tag[0] == '/') tag.erase(0, 1);
      const std::size_t space = tag.find(' ');
      EXPECT_TRUE(allowed.count(tag.substr(0, space))) << tag << " in " << html;
      if (space != std::string::npos) {
        EXPECT_EQ(tag.substr(0, space), "a") << html;
        // rfind at position 0 tests the beginning of the tag only.
        EXPECT_EQ(tag.rfind("a href=\"http", 0), 0u) << html;
        // The target starts at index 8, after `a href="`. The first quotation mark from there must
        // be the one right before rel, so the address itself holds none.
        EXPECT_EQ(tag.find('"', 8), tag.find("\" rel=")) << html;
      }
    }
  }
}

TEST(MarkdownHtml, UnmatchedMarksCostLinearTime) {
  // A long text of openers without closers, each looked for only so far.
  std::string text;
  // 12 bytes repeated 200000 times make 2.4 million. No "]" ever comes for the brackets, and a
  // star after a space closes nothing, so each such opener searches its full reach. Without that
  // limit, each would search to the end and the time would grow with the square of the length.
  for (int i = 0; i < 200000; ++i) text += "*a [b `c _d ";
  const std::string html = markdown_html(text);
  // The letters are kept and the tags added are longer than the marks they replace, so the output
  // has to be longer than the input.
  EXPECT_GT(html.size(), text.size());
}

}  // namespace
}  // namespace morvex::core::outputs
