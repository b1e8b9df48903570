// What the command line reports of a RequestSet without a JavaScript object
// per request: summary() gives the totals and the indexes of the requests left
// out and of the largest ones, manifestLines(start, count, batchNames) the
// request manifest's lines of a range of chunks as one string, and
// manifestLinesInto(start, batchNames, target) the same lines written into a
// Buffer the caller reuses.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/requests/plan_report.h"
#include "napi_frame.h"
#include "request_set_object.h"
#include "stages.h"

namespace morvex::node {
namespace {

// How many of the largest requests summary() names.
constexpr std::size_t kLargestNamed = 10;

bool set_number(napi_env env, napi_value object, const char* name, double value) {
  napi_value number = nullptr;
  return napi_create_double(env, value, &number) == napi_ok &&
         napi_set_named_property(env, object, name, number) == napi_ok;
}

bool set_indexes(napi_env env, napi_value object, const char* name, const std::vector<std::size_t>& indexes) {
  napi_value array = nullptr;
  if (napi_create_array_with_length(env, indexes.size(), &array) != napi_ok) return false;
  for (std::size_t k = 0; k < indexes.size(); ++k) {
    napi_value index = nullptr;
    if (napi_create_double(env, static_cast<double>(indexes[k]), &index) != napi_ok ||
        napi_set_element(env, array, static_cast<std::uint32_t>(k), index) != napi_ok) {
      return false;
    }
  }
  return napi_set_named_property(env, object, name, array) == napi_ok;
}

// The batch file names: an array of strings, one per batch.
bool read_batch_names(napi_env env, napi_value value, std::size_t batches, std::vector<std::string>& names) {
  bool is_array = false;
  std::uint32_t length = 0;
  if (napi_is_array(env, value, &is_array) != napi_ok || !is_array ||
      napi_get_array_length(env, value, &length) != napi_ok || length != batches) {
    throw_error(env, status_name(napi_invalid_arg),
                "batchNames must be an array of " + std::to_string(batches) + " strings, not " +
                    describe_value(env, value));
    return false;
  }
  names.resize(length);
  for (std::uint32_t i = 0; i < length; ++i) {
    napi_value name = nullptr;
    if (napi_get_element(env, value, i, &name) != napi_ok || !read_string(env, name, names[i])) return false;
  }
  return true;
}

}  // namespace

// summary(): {requests, bytes, inputTokens, reused, leftOut, largest}, the last
// two being request indexes, largest first, then sentBecause and skippedFolders.
napi_value request_set_summary(napi_env env, napi_callback_info info) {
  CallFrame frame;
  std::shared_ptr<core::PlannedScan> planned = unwrap_request_set(env, info, 0, frame);
  if (planned == nullptr) return nullptr;
  const core::request_set::PlanSummary summary = core::request_set::summarise(planned->requests, kLargestNamed);
  napi_value object = nullptr;
  if (napi_create_object(env, &object) != napi_ok ||
      !set_number(env, object, "requests", static_cast<double>(summary.sent)) ||
      !set_number(env, object, "bytes", static_cast<double>(summary.bytes)) ||
      !set_number(env, object, "inputTokens", static_cast<double>(summary.input_tokens)) ||
      !set_number(env, object, "reused", static_cast<double>(summary.reused)) ||
      !set_indexes(env, object, "leftOut", summary.left_out) ||
      !set_indexes(env, object, "largest", summary.largest)) {
    throw_error(env, status_name(napi_generic_failure), "Failed to create the summary");
    return nullptr;
  }
  // A re-run's requests by why they are sent: {new, changed, failed, unanswered}.
  napi_value because = nullptr;
  using core::Rerun;
  bool made = napi_create_object(env, &because) == napi_ok;
  for (const Rerun reason : {Rerun::New, Rerun::Changed, Rerun::Failed, Rerun::Unanswered}) {
    const std::string name(core::json_name(reason));
    made = made && set_number(env, because, name.c_str(),
                              static_cast<double>(summary.sent_because[static_cast<std::size_t>(reason)]));
  }
  // The folders the walk left out by default: {dependencies, buildOutput}.
  napi_value skipped = nullptr;
  made = made && napi_set_named_property(env, object, "sentBecause", because) == napi_ok &&
         napi_create_object(env, &skipped) == napi_ok &&
         set_number(env, skipped, "dependencies", static_cast<double>(planned->skipped_folders.dependencies)) &&
         set_number(env, skipped, "buildOutput", static_cast<double>(planned->skipped_folders.build_output)) &&
         napi_set_named_property(env, object, "skippedFolders", skipped) == napi_ok;
  if (!made) {
    throw_error(env, status_name(napi_generic_failure), "Failed to create the summary");
    return nullptr;
  }
  return object;
}

// manifestLines(start, count, batchNames): the manifest lines of a range of chunks.
napi_value request_set_manifest_lines(napi_env env, napi_callback_info info) {
  CallFrame frame;
  std::shared_ptr<core::PlannedScan> planned = unwrap_request_set(env, info, 3, frame);
  if (planned == nullptr) return nullptr;
  const core::request_set::RequestSet& set = planned->requests;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<std::string> names;
  if (!read_range(env, frame, set.chunks().size(), begin, end) ||
      !read_batch_names(env, frame.args[2], set.batches().size(), names)) {
    return nullptr;
  }
  return make_string(env, kPlanFailed, core::request_set::manifest_lines(set, begin, end, names));
}

// manifestLinesInto(start, batchNames, target): the manifest lines of chunks
// start, start + 1, ... written into the Uint8Array `target` from its start, as
// many whole lines as fit; gives {lines, bytes}, the lines and bytes written.
// When not even the first line fits, gives {lines: 0, bytes: <its size>}, so
// that the caller can offer a larger target.
napi_value request_set_manifest_lines_into(napi_env env, napi_callback_info info) {
  CallFrame frame;
  std::shared_ptr<core::PlannedScan> planned = unwrap_request_set(env, info, 3, frame);
  if (planned == nullptr) return nullptr;
  const core::request_set::RequestSet& set = planned->requests;
  const std::size_t count = set.chunks().size();
  double start = -1;
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, frame.args[0], &type) == napi_ok && type == napi_number) {
    napi_get_value_double(env, frame.args[0], &start);
  }
  if (!(start >= 0 && start <= static_cast<double>(count) && std::floor(start) == start)) {
    throw_error(env, status_name(napi_invalid_arg),
                "start must be a whole number from 0 to " + std::to_string(count) + ", not " +
                    describe_value(env, frame.args[0]));
    return nullptr;
  }
  std::vector<std::string> names;
  if (!read_batch_names(env, frame.args[1], set.batches().size(), names)) return nullptr;
  bool typed = false;
  napi_typedarray_type array_type = napi_int8_array;
  std::size_t room = 0;
  void* data = nullptr;
  if (napi_is_typedarray(env, frame.args[2], &typed) != napi_ok || !typed ||
      napi_get_typedarray_info(env, frame.args[2], &array_type, &room, &data, nullptr, nullptr) != napi_ok ||
      array_type != napi_uint8_array) {
    throw_error(env, status_name(napi_invalid_arg), "target must be a Uint8Array (a Buffer)");
    return nullptr;
  }
  char* const target = static_cast<char*>(data);
  std::size_t lines = 0;
  std::size_t bytes = 0;
  std::string line;
  for (std::size_t i = static_cast<std::size_t>(start); i < count; ++i) {
    line.clear();
    core::request_set::append_manifest_line(line, set, i, names);
    if (line.size() > room - bytes) {
      if (lines == 0) bytes = line.size();
      break;
    }
    std::memcpy(target + bytes, line.data(), line.size());
    bytes += line.size();
    ++lines;
  }
  napi_value object = nullptr;
  if (napi_create_object(env, &object) != napi_ok || !set_number(env, object, "lines", static_cast<double>(lines)) ||
      !set_number(env, object, "bytes", static_cast<double>(bytes))) {
    throw_error(env, status_name(napi_generic_failure), "Failed to create the result");
    return nullptr;
  }
  return object;
}

}  // namespace morvex::node
