// Analyser.prototype.planRequests and the RequestSet objects it returns: each
// holds one planned scan (the chunks, their requests' plan and the walked
// files) in native memory and hands out the batches' JSON piece by piece as
// Buffers, with plain objects describing every request, batch and file.
#pragma once

#include <node_api.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "analyser_object.h"
#include "core/analyser.h"
#include "napi_frame.h"

namespace morvex::node {

// A share of the PlannedScan a RequestSet receiver holds, after reading
// `declared` arguments into `frame`, for the method to hold to its end;
// nullptr, with an exception pending, when the receiver is not a RequestSet
// or was closed.
std::shared_ptr<core::PlannedScan> unwrap_request_set(napi_env env, napi_callback_info info, std::size_t declared,
                                                      CallFrame& frame);

// The range [start, start + count) of a list of `size` elements that the
// optional first two arguments ask for (the whole list without them); throws
// when either is not a whole number of at least 0.
bool read_range(napi_env env, const CallFrame& frame, std::size_t size, std::size_t& begin, std::size_t& end);

// request_set_reports.cc: RequestSet.prototype-like methods summary(),
// manifestLines(start, count, batchNames) and manifestLinesInto(start,
// batchNames, target).
napi_value request_set_summary(napi_env env, napi_callback_info info);
napi_value request_set_manifest_lines(napi_env env, napi_callback_info info);
napi_value request_set_manifest_lines_into(napi_env env, napi_callback_info info);

// Reads the limits argument of planRequests: undefined, or an object whose
// members maxRequests, maxBytes and maxInputTokens are each absent or a whole
// number (at least 1; maxInputTokens 0 means no limit). Throws and returns
// false on anything else.
bool read_limits(napi_env env, napi_value value, core::request_set::Limits& limits);

// The texts a re-run is planned against: the old request manifest and the
// previous run's aggregated results (JSON).
struct ReuseTexts {
  std::string since;
  std::string previous;
};

// Reads the members since and previous of the same argument: both absent, or
// both strings. Throws and returns false on anything else.
bool read_reuse(napi_env env, napi_value value, std::optional<ReuseTexts>& reuse);

// change_scope.cc: reads the members paths (an array of relative paths) and
// changedLines (an object of arrays of [first, last] line pairs, by path) of
// the same argument: none, paths alone, or both. Throws and returns false on
// anything else.
bool read_change(napi_env env, napi_value value, std::optional<core::ChangeScope>& change);

// The arguments of planRequests and planRequestsAsync: (repo, limits?).
struct PlanArguments {
  MethodCall call;
  core::request_set::Limits limits;
  std::optional<ReuseTexts> reuse;
  std::optional<core::ChangeScope> change;
};

// Reads the receiver and the arguments as planRequests does; throws and
// returns false on a bad one.
bool read_plan_arguments(napi_env env, napi_callback_info info, PlanArguments& out);

// Scans (only `change`'s files, when given) and plans as
// CoreAnalyser::plan_requests, first reading `reuse` (when
// given) into the plan of what the previous run answered. A failure's message
// carries its prefix: "Invalid manifest: ", "Invalid previous results JSON: ",
// "Cannot reuse: " (the two do not belong together, or not to this
// configuration) or "Scan failed: ".
core::Result<core::PlannedScan> plan_scan(const core::CoreAnalyser& analyser, std::string_view repo,
                                          const core::request_set::Limits& limits,
                                          const std::optional<ReuseTexts>& reuse, core::Progress* progress,
                                          const std::optional<core::ChangeScope>& change = std::nullopt);

// A new RequestSet object that owns `planned`; nullptr (an exception pending)
// on failure.
napi_value make_request_set(napi_env env, core::PlannedScan planned);

}  // namespace morvex::node
