// The work of aggregateWithManifest and renderReport, apart from their calling
// frames, so that the synchronous methods and their Promise forms run the same
// steps and fail with the same messages. A failure's message carries its
// stage's prefix ("Invalid manifest: ", "Aggregation failed: ", ...).
#pragma once

#include <node_api.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "analyser_object.h"
#include "core/base/error.h"
#include "core/base/progress.h"
#include "core/results/manifest_join.h"
#include "js_text.h"

namespace morvex::node {

// The arguments of aggregateWithManifest(manifestJsonl, resultsJsonl, previousResultsJson?).
struct ManifestJoin {
  napi_value receiver = nullptr;
  Analyser* analyser = nullptr;
  TextArg manifest;
  TextArg results;
  bool has_previous = false;
  TextArg previous;
  // The manifest's reading, started on a thread of its own as soon as its text
  // is there, while the results text is read from its argument.
  struct IndexAhead {
    std::thread thread;
    std::optional<core::Status> read;  // once the thread has read the manifest
    std::unique_ptr<const core::manifest::JoinIndex> index;
    ~IndexAhead() {
      if (thread.joinable()) thread.join();
    }
  };
  std::unique_ptr<IndexAhead> index_ahead;
};

// Reads the receiver and the arguments; throws and gives false when one is bad.
bool read_manifest_join(napi_env env, napi_callback_info info, ManifestJoin& out);

// The joined results as compact JSON with lines. Reports the "aggregate" phase
// to `progress` when given, and stops early once it is cancelled.
// With `counts`, also what the JSON holds. With `for_string`, the text has the
// room to be widened into a JavaScript string in place.
core::Result<std::string> join_with_manifest(ManifestJoin& join, core::Progress* progress,
                                             core::manifest::JoinCounts* counts = nullptr, bool for_string = false);

// What aggregateWithManifestBytesAsync resolves with: the JSON as the bytes of
// a Buffer (the text handed over, not copied, where the engine allows) and
// its counts.
napi_value joined_bytes(napi_env env, std::string&& json, const core::manifest::JoinCounts& counts);

// Sets a join's counts on `object`: results, unmatched, carried, repeated,
// unanswered, the four statuses, and the first requests left unanswered
// (`unansweredFirst`, each { customId, filePath, name, startLine, endLine }).
bool set_join_counts(napi_env env, napi_value object, const core::manifest::JoinCounts& counts);

// The report of `results_json` in `format`, reporting the "render" phase.
core::Result<std::string> render_report_text(const core::CoreAnalyser& analyser, std::string_view results_json,
                                             std::string_view format, const core::outputs::ReportOptions& options,
                                             core::Progress* progress);

}  // namespace morvex::node
