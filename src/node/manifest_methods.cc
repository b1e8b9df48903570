// aggregateWithManifest and renderReport: results joined to the chunks a
// request manifest names, carrying their lines, and reports that show them.
#include <optional>
#include <string>
#include <vector>

#include "analyser_object.h"
#include "core/base/records.h"
#include "methods.h"
#include "napi_frame.h"
#include "stages.h"

namespace morvex::node {
namespace {

using core::AnalysisResult;
using core::LineMembers;

bool is_undefined(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  return napi_typeof(env, value, &type) == napi_ok && type == napi_undefined;
}

}  // namespace

// aggregateWithManifest(manifestJsonl, resultsJsonl, previousResultsJson?)
napi_value aggregate_with_manifest(napi_env env, napi_callback_info info) {
  CallFrame frame;
  if (!read_call(env, info, 3, frame)) return nullptr;
  Analyser* analyser = unwrap_analyser(env, frame.receiver);
  if (analyser == nullptr) return nullptr;
  std::string manifest_text, results_text, previous_text;
  if (!read_string(env, frame.args[0], manifest_text) || !read_string(env, frame.args[1], results_text)) {
    return nullptr;
  }
  const bool has_previous = !is_undefined(env, frame.args[2]);
  if (has_previous && !read_string(env, frame.args[2], previous_text)) return nullptr;

  core::Result<core::manifest::Manifest> manifest = analyser->core.read_manifest(manifest_text);
  if (!manifest.ok()) {
    throw_failure(env, "Invalid manifest: ", manifest.error());
    return nullptr;
  }
  std::vector<AnalysisResult> previous;
  if (has_previous) {
    core::Result<std::vector<AnalysisResult>> read = core::results_from_json(previous_text, LineMembers::Include);
    if (!read.ok()) {
      throw_failure(env, "Invalid previous results JSON: ", read.error());
      return nullptr;
    }
    previous = std::move(read).value();
  }
  core::Result<std::vector<AnalysisResult>> results = analyser->core.aggregate_with_manifest(results_text, *manifest);
  if (!results.ok()) {
    throw_failure(env, "Aggregation failed: ", results.error());
    return nullptr;
  }
  if (has_previous) {
    if (core::Status carried = analyser->core.carry_over(*manifest, previous, *results); !carried.ok()) {
      throw_failure(env, "Aggregation failed: ", carried.error());
      return nullptr;
    }
  }
  return make_string(env, kSerialisationFailed,
                     core::results_to_json(*results, /*pretty=*/false, LineMembers::Include));
}

// renderReport(resultsJson, format)
napi_value render_report(napi_env env, napi_callback_info info) {
  MethodCall call;
  if (!enter_method(env, info, 2, call)) return nullptr;
  core::Result<std::vector<AnalysisResult>> results = core::results_from_json(call.args[0], LineMembers::Include);
  if (!results.ok()) {
    throw_failure(env, "Invalid results JSON: ", results.error());
    return nullptr;
  }
  core::Result<std::string> text = call.analyser->core.render_report(*results, call.args[1]);
  if (!text.ok()) {
    throw_failure(env, "Render failed: ", text.error());
    return nullptr;
  }
  return make_string(env, kRenderFailed, *text);
}

}  // namespace morvex::node
