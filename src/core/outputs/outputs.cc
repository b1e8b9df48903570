#include "core/outputs/outputs.h"

#include <array>

#include "core/base/echo.h"

namespace morvex::core::outputs {
namespace {

struct Format {
  std::string_view name;
  std::string (*render)(const std::vector<AnalysisResult>&, LineMembers);
};

constexpr std::array<Format, 9> kFormats = {{
    {"json", render_json},
    {"jsonl", render_jsonl},
    {"csv", render_csv},
    {"md", render_markdown},
    {"markdown", render_markdown},
    {"html", render_html},
    {"sarif", render_sarif},
    {"vector", render_vector},
    {"vector-json", render_vector},
}};

}  // namespace

Result<std::string> render(const std::vector<AnalysisResult>& results, std::string_view format, LineMembers lines) {
  for (const Format& f : kFormats) {
    if (f.name == format) return f.render(results, lines);
  }
  return Error("Unsupported output format: " + echo(format));
}

}  // namespace morvex::core::outputs
