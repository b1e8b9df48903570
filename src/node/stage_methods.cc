// scan, buildRequests, aggregateResults and renderOutput: each reads its
// arguments, calls the core facade and hands back JavaScript values or one
// string, or throws with the failing stage's prefix.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "analyser_object.h"
#include "chunk_objects.h"
#include "core/base/records.h"
#include "methods.h"
#include "napi_frame.h"
#include "stages.h"

namespace morvex::node {

using core::CodeChunk;

// The objects of each file are made as soon as the pool has cut it, while the
// workers go on with the rest, rather than all of them once the scan is done.
napi_value scan(napi_env env, napi_callback_info info) {
  MethodCall call;
  if (!enter_method(env, info, 1, call)) return nullptr;
  ChunkObjects objects(env);
  core::Result<std::size_t> scanned = call.analyser->core.scan_by_file(
      call.args[0], [&](core::chunker::ChunkStream::FileChunks& file) { return objects.add_file(file); });
  if (!scanned.ok()) {
    bool pending = false;
    napi_is_exception_pending(env, &pending);
    if (!pending) throw_failure(env, kScanFailed, scanned.error());
    return nullptr;
  }
  return objects.array();
}

napi_value build_requests(napi_env env, napi_callback_info info) {
  MethodCall call;
  if (!enter_method(env, info, 1, call)) return nullptr;
  std::optional<std::vector<CodeChunk>> chunks = scan_or_throw(env, *call.analyser, call.args[0], ScanFor::Requests);
  if (!chunks) return nullptr;
  std::string json = call.analyser->core.build_requests_json(*chunks);
  chunks->clear();
  return make_string(env, kSerialisationFailed, std::move(json));
}

napi_value aggregate_results(napi_env env, napi_callback_info info) {
  MethodCall call;
  if (!enter_method(env, info, 2, call)) return nullptr;
  std::optional<std::vector<CodeChunk>> chunks = scan_or_throw(env, *call.analyser, call.args[0], ScanFor::Results);
  if (!chunks) return nullptr;
  core::Result<std::string> json = call.analyser->core.aggregate_results_json(call.args[1], *chunks);
  if (!json.ok()) {
    throw_failure(env, kAggregationFailed, json.error());
    return nullptr;
  }
  return make_string(env, kSerialisationFailed, std::move(*json));
}

napi_value render_output(napi_env env, napi_callback_info info) {
  MethodCall call;
  if (!enter_method(env, info, 2, call)) return nullptr;
  // The results are read over the argument's own bytes, which outlive them here.
  TextArg& json = call.args[0];
  std::optional<std::vector<core::ResultView>> views = core::result_views_in_place(json.data(), json.size());
  // A text that does not read so is read again as it was, for the error.
  std::vector<core::AnalysisResult> owned;
  if (!views) {
    TextArg original;
    CallFrame frame;
    if (!read_call(env, info, 2, frame) || !read_string(env, frame.args[0], original)) return nullptr;
    core::Result<std::vector<core::AnalysisResult>> results = core::results_from_json(original);
    if (!results.ok()) {
      throw_failure(env, kInvalidResults, results.error());
      return nullptr;
    }
    owned = std::move(*results);
    views.emplace();
    for (const core::AnalysisResult& r : owned) views->push_back(core::ResultView::of(r));
  }
  core::Result<std::string> text = call.analyser->core.render_views(*views, call.args[1]);
  if (!text.ok()) {
    throw_failure(env, kRenderFailed, text.error());
    return nullptr;
  }
  return make_string(env, kRenderFailed, std::move(*text));
}

}  // namespace morvex::node
