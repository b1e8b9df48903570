// aggregateWithManifest and renderReport: results joined to the chunks a
// request manifest names, carrying their lines, and reports that show them.
// The work of each (manifest_stages.h) is shared with its Promise form.
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <string>
#include <vector>

#include "manifest_stages.h"

#include "analyser_object.h"
#include "core/base/records.h"
#include "methods.h"
#include "napi_frame.h"
#include "report_options.h"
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

bool read_manifest_join(napi_env env, napi_callback_info info, ManifestJoin& out) {
  CallFrame frame;
  if (!read_call(env, info, 3, frame)) return false;
  out.receiver = frame.receiver;
  out.analyser = unwrap_analyser(env, frame.receiver);
  if (out.analyser == nullptr) return false;
  // Texts, or the bytes of files read without decoding them (Buffers).
  if (!read_string_or_bytes(env, frame.args[0], out.manifest)) return false;
  try {
    auto ahead = std::make_unique<ManifestJoin::IndexAhead>();
    ManifestJoin::IndexAhead& into = *ahead;
    const std::string_view manifest = out.manifest;
    into.thread = std::thread([&into, manifest] {
      try {
        into.read.emplace(core::manifest::JoinIndex::read_into(manifest, into.index));
      } catch (const std::exception&) {
        // Memory exhausted on the thread: the manifest is read again in turn, and fails there.
      }
    });
    out.index_ahead = std::move(ahead);
  } catch (const std::system_error&) {
    // No thread to be had: the manifest is read in turn.
  }
  if (!read_string_or_bytes(env, frame.args[1], out.results)) return false;
  out.has_previous = !is_undefined(env, frame.args[2]);
  return !out.has_previous || read_string_or_bytes(env, frame.args[2], out.previous);
}

namespace {

// The manifest's reading: the one its thread made, or one made now.
core::Result<std::unique_ptr<const core::manifest::JoinIndex>> read_index(ManifestJoin& join) {
  ManifestJoin::IndexAhead* ahead = join.index_ahead.get();
  if (ahead != nullptr) {
    ahead->thread.join();
    if (ahead->read) {
      if (!ahead->read->ok()) return ahead->read->error();
      return std::move(ahead->index);
    }
  }
  return join.analyser->core.read_join_index(join.manifest);
}

}  // namespace

core::Result<std::string> join_with_manifest(ManifestJoin& join, core::Progress* progress,
                                             core::manifest::JoinCounts* counts, bool for_string) {
  // The join's failures carry no line: the command line's aggregate names
  // a results file's line itself, and its messages are kept as they are.
  const auto failed = [](std::string_view prefix, const core::Error& error) {
    core::Error prefixed(std::string(prefix) + error.message());
    return prefixed.at_line(error.line());
  };
  const core::CoreAnalyser& analyser = join.analyser->core;
  if (progress != nullptr) progress->begin(core::Phase::Aggregate, 0, join.results.size());
  core::Result<std::unique_ptr<const core::manifest::JoinIndex>> manifest = read_index(join);
  if (!manifest.ok()) return failed(kInvalidManifest, manifest.error());
  std::vector<AnalysisResult> previous;
  if (join.has_previous) {
    core::Result<std::vector<AnalysisResult>> read = core::results_from_json(join.previous, LineMembers::Include);
    if (!read.ok()) return failed(kInvalidPrevious, read.error());
    previous = std::move(read).value();
  }
  if (progress != nullptr && progress->cancelled()) return core::Error(std::string(core::kCancelledMessage));
  core::Result<std::string> json =
      analyser.aggregate_with_manifest_json(join.results, **manifest, join.has_previous ? &previous : nullptr, counts,
                                           for_string ? 2 : 1, core::manifest::JoinPieces::Threads::Two);
  if (!json.ok()) return failed(kAggregationFailed, json.error());
  if (progress != nullptr) progress->finish();
  return json;
}

core::Result<std::string> render_report_text(const core::CoreAnalyser& analyser, std::string_view results_json,
                                             std::string_view format, const core::outputs::ReportOptions& options,
                                             core::Progress* progress) {
  core::Result<std::vector<AnalysisResult>> results = core::results_from_json(results_json, LineMembers::Include);
  if (!results.ok()) return with_prefix(kInvalidResults, results.error());
  if (progress != nullptr) {
    if (progress->cancelled()) return core::Error(std::string(core::kCancelledMessage));
    std::uint64_t bytes = 0;
    for (const AnalysisResult& result : *results) bytes += result.analysis.size();
    progress->begin(core::Phase::Render, results->size(), bytes);
  }
  core::Result<std::string> text = analyser.render_report(*results, format, options);
  if (!text.ok()) return with_prefix(kRenderFailed, text.error());
  if (progress != nullptr) progress->finish();
  return text;
}

namespace {

void release_text(napi_env /*env*/, void* /*data*/, void* hint) { delete static_cast<std::string*>(hint); }

// A Buffer over the bytes of `text`, which it takes over; a copy where the
// engine refuses outside memory in Buffers.
napi_value buffer_of(napi_env env, std::string&& text) {
  auto* held = new std::string(std::move(text));
  napi_value buffer = nullptr;
  if (napi_create_external_buffer(env, held->size(), held->data(), release_text, held, &buffer) == napi_ok) {
    return buffer;
  }
  // Refused before taking the text over: it is still ours.
  void* data = nullptr;
  const napi_status status = napi_create_buffer_copy(env, held->size(), held->data(), &data, &buffer);
  delete held;
  return status == napi_ok ? buffer : nullptr;
}

bool set_count(napi_env env, napi_value object, const char* name, std::uint64_t value) {
  napi_value number = nullptr;
  return napi_create_double(env, static_cast<double>(value), &number) == napi_ok &&
         napi_set_named_property(env, object, name, number) == napi_ok;
}

}  // namespace

napi_value joined_bytes(napi_env env, std::string&& json, const core::manifest::JoinCounts& counts) {
  napi_value object = nullptr;
  napi_value buffer = buffer_of(env, std::move(json));
  if (buffer == nullptr || napi_create_object(env, &object) != napi_ok ||
      napi_set_named_property(env, object, "json", buffer) != napi_ok) {
    throw_error(env, kGenericFailure, std::string(kSerialisationFailed) + "no memory for the joined results");
    return nullptr;
  }
  return set_join_counts(env, object, counts) ? object : nullptr;
}

bool set_join_counts(napi_env env, napi_value object, const core::manifest::JoinCounts& counts) {
  const core::AggregationStats& stats = counts.stats;
  if (!(set_count(env, object, "results", stats.total) && set_count(env, object, "unmatched", counts.unmatched) &&
        set_count(env, object, "carried", counts.carried) && set_count(env, object, "repeated", counts.repeated) &&
        set_count(env, object, "unanswered", counts.unanswered) &&
        set_count(env, object, "succeeded", stats.succeeded) && set_count(env, object, "errored", stats.errored) &&
        set_count(env, object, "canceled", stats.canceled) && set_count(env, object, "expired", stats.expired))) {
    return false;
  }
  napi_value list;
  if (napi_create_array_with_length(env, counts.first_unanswered.size(), &list) != napi_ok) return false;
  for (std::size_t i = 0; i < counts.first_unanswered.size(); ++i) {
    const auto& u = counts.first_unanswered[i];
    napi_value item, value;
    if (napi_create_object(env, &item) != napi_ok) return false;
    const auto set_text = [&](const char* name, std::string_view text) {
      return napi_create_string_utf8(env, text.data(), text.size(), &value) == napi_ok &&
             napi_set_named_property(env, item, name, value) == napi_ok;
    };
    bool ok = set_text("customId", u.custom_id) && set_text("filePath", u.file_path);
    if (ok && u.name) ok = set_text("name", *u.name);
    if (ok && !u.name) ok = napi_get_null(env, &value) == napi_ok && napi_set_named_property(env, item, "name", value) == napi_ok;
    ok = ok && set_count(env, item, "startLine", u.lines.start) && set_count(env, item, "endLine", u.lines.end) &&
         napi_set_element(env, list, static_cast<uint32_t>(i), item) == napi_ok;
    if (!ok) return false;
  }
  return napi_set_named_property(env, object, "unansweredFirst", list) == napi_ok;
}

// aggregateWithManifest(manifestJsonl, resultsJsonl, previousResultsJson?)
napi_value aggregate_with_manifest(napi_env env, napi_callback_info info) {
  ManifestJoin join;
  if (!read_manifest_join(env, info, join)) return nullptr;
  core::Result<std::string> json = join_with_manifest(join, nullptr, nullptr, /*for_string=*/true);
  if (!json.ok()) {
    throw_failure(env, "", json.error());
    return nullptr;
  }
  return make_string(env, kSerialisationFailed, std::move(*json));
}

// renderReport(resultsJson, format, options?)
napi_value render_report(napi_env env, napi_callback_info info) {
  MethodCall call;
  if (!enter_method(env, info, 2, call)) return nullptr;
  core::outputs::ReportOptions options;
  if (!read_report_options_at(env, info, 2, options)) return nullptr;
  core::Result<std::string> text = render_report_text(call.analyser->core, call.args[0], call.args[1], options, nullptr);
  if (!text.ok()) {
    throw_failure(env, "", text.error());
    return nullptr;
  }
  return make_string(env, kRenderFailed, std::move(*text));
}

}  // namespace morvex::node
