// Rendering: the dispatcher picks a renderer by format name and returns the
// whole document as text. Every renderer is a pure function of a read-only
// result list and builds its output in one growing buffer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/records.h"

namespace morvex::core::outputs {

// Fails with "Unsupported output format: <format>" for a name it does not know.
Result<std::string> render(const std::vector<AnalysisResult>& results, std::string_view format);

std::string render_json(const std::vector<AnalysisResult>& results);
std::string render_jsonl(const std::vector<AnalysisResult>& results);
std::string render_csv(const std::vector<AnalysisResult>& results);
std::string render_markdown(const std::vector<AnalysisResult>& results);
std::string render_html(const std::vector<AnalysisResult>& results);
std::string render_sarif(const std::vector<AnalysisResult>& results);
std::string render_vector(const std::vector<AnalysisResult>& results);

}  // namespace morvex::core::outputs
