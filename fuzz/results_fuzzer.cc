// Fuzzes the reader of analysis result lists and its view form, which must
// agree with it, then every renderer on what they accept. An accepted list must survive writing and reading back unchanged, in
// compact and in pretty form, and every output format must render it; the
// same for the form whose results carry lines.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/outputs/outputs.h"
#include "core/base/records.h"
#include "fuzz_check.h"

namespace {

constexpr std::string_view kFormats[] = {"json", "jsonl", "csv", "markdown", "html", "sarif", "vector"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvex::core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (LineMembers lines : {LineMembers::Omit, LineMembers::Include}) {
    Result<std::vector<AnalysisResult>> results = results_from_json(text, lines);
    // The view reader reads the same texts alike, and renders them alike.
    Result<ResultViews> views = result_views_from_json(text, lines);
    FUZZ_CHECK(views.ok() == results.ok());
    std::string given_up(text);
    std::optional<std::vector<ResultView>> in_place = result_views_in_place(given_up.data(), given_up.size(), lines);
    FUZZ_CHECK(in_place.has_value() == results.ok());
    if (!results.ok()) {
      FUZZ_CHECK(!results.error().message().empty());
      FUZZ_CHECK(views.error().message() == results.error().message());
      continue;
    }
    FUZZ_CHECK(views->results.size() == results->size());
    for (bool pretty : {false, true}) {
      Result<std::vector<AnalysisResult>> back = results_from_json(results_to_json(*results, pretty, lines), lines);
      FUZZ_CHECK(back.ok());
      FUZZ_CHECK(*back == *results);
    }
    for (std::string_view format : kFormats) {
      Result<std::string> rendered = outputs::render(*results, format, lines);
      FUZZ_CHECK(rendered.ok());
      Result<std::string> from_views = outputs::render_views(views->results, format, lines);
      FUZZ_CHECK(from_views.ok() && *from_views == *rendered);
      Result<std::string> from_in_place = outputs::render_views(*in_place, format, lines);
      FUZZ_CHECK(from_in_place.ok() && *from_in_place == *rendered);
    }
  }
  return 0;
}
