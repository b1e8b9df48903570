// Analyser.prototype.definitions(filePath, text): the chunks a scan would cut
// from a text that is not on disk (another revision of a file), as plain
// objects {name, chunkType, startLine, endLine}; null when a scan would not
// take a file of that path.
#include <string>

#include "analyser_object.h"
#include "core/base/records.h"
#include "methods.h"
#include "napi_frame.h"
#include "stages.h"

namespace morvex::node {
namespace {

napi_value definition_object(napi_env env, const core::CodeChunk& chunk) {
  napi_value object = nullptr;
  napi_value values[4] = {nullptr, nullptr, nullptr, nullptr};
  if (napi_create_object(env, &object) != napi_ok) return nullptr;
  if (chunk.name) {
    if (create_string(env, *chunk.name, &values[0]) != napi_ok) return nullptr;
  } else if (napi_get_null(env, &values[0]) != napi_ok) {
    return nullptr;
  }
  if (create_string(env, core::json_name(chunk.chunk_type), &values[1]) != napi_ok ||
      napi_create_double(env, static_cast<double>(chunk.start_line), &values[2]) != napi_ok ||
      napi_create_double(env, static_cast<double>(chunk.end_line), &values[3]) != napi_ok) {
    return nullptr;
  }
  const char* names[4] = {"name", "chunkType", "startLine", "endLine"};
  for (int k = 0; k < 4; ++k) {
    if (napi_set_named_property(env, object, names[k], values[k]) != napi_ok) return nullptr;
  }
  return object;
}

}  // namespace

napi_value definitions(napi_env env, napi_callback_info info) {
  MethodCall call;
  if (!enter_method(env, info, 2, call)) return nullptr;
  core::Result<std::optional<std::vector<core::CodeChunk>>> chunks =
      call.analyser->core.definitions(call.args[0], call.args[1]);
  if (!chunks.ok()) {
    throw_failure(env, kScanFailed, chunks.error());
    return nullptr;
  }
  napi_value out = nullptr;
  if (!chunks->has_value()) {
    napi_get_null(env, &out);
    return out;
  }
  const std::vector<core::CodeChunk>& list = **chunks;
  if (napi_create_array_with_length(env, list.size(), &out) != napi_ok) {
    throw_error(env, kGenericFailure, "Failed to create an array");
    return nullptr;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    HandleScope scope(env);
    napi_value object = definition_object(env, list[i]);
    if (object == nullptr || napi_set_element(env, out, static_cast<std::uint32_t>(i), object) != napi_ok) {
      throw_error(env, kGenericFailure, "Failed to create a definition");
      return nullptr;
    }
  }
  return out;
}

}  // namespace morvex::node
