// The Node.js module: registration, the Analyser class and its four methods.
// Each member reads its receiver and string arguments, calls the core facade,
// and converts the result into JavaScript values or throws an Error whose
// message names the failing stage. No logic of the core lives here.
#include <node_api.h>

#include <optional>
#include <string>
#include <vector>

#include "core/analyser.h"
#include "core/base/config.h"
#include "core/base/records.h"
#include "napi_frame.h"

namespace morvex::node {
namespace {

using core::CodeChunk;
using core::CoreAnalyser;

constexpr const char* kGenericFailure = "GenericFailure";

void throw_failure(napi_env env, std::string_view prefix, const core::Error& error) {
  throw_error(env, kGenericFailure, std::string(prefix) + error.message());
}

// The native object behind one JavaScript instance, released by its finalizer.
struct Analyser {
  CoreAnalyser core;
};

void finalize_analyser(napi_env, void* data, void*) { delete static_cast<Analyser*>(data); }

// The method frame: receiver first, then `declared` string arguments in order;
// the first failing step throws and ends the call.
bool enter_method(napi_env env, napi_callback_info info, std::size_t declared, Analyser*& analyser,
                  std::string (&args)[2]) {
  CallFrame frame;
  if (!read_call(env, info, declared, frame)) return false;
  void* native = nullptr;
  const napi_status status = napi_unwrap(env, frame.receiver, &native);
  if (status != napi_ok || native == nullptr) {
    throw_error(env, status_name(status != napi_ok ? status : napi_invalid_arg),
                "Failed to unwrap exclusive reference of `Analyser` type from napi value");
    return false;
  }
  analyser = static_cast<Analyser*>(native);
  for (std::size_t i = 0; i < declared; ++i) {
    if (!read_string(env, frame.args[i], args[i])) return false;
  }
  return true;
}

napi_value construct(napi_env env, napi_callback_info info) {
  napi_value new_target = nullptr;
  if (napi_get_new_target(env, info, &new_target) != napi_ok || new_target == nullptr) {
    napi_throw_type_error(env, nullptr, "Class constructor Analyser cannot be invoked without 'new'");
    return nullptr;
  }
  CallFrame frame;
  if (!read_call(env, info, 1, frame)) return nullptr;
  std::string config_json;
  if (!read_string(env, frame.args[0], config_json)) return nullptr;
  core::Result<core::Config> config = core::parse_config(config_json);
  if (!config.ok()) {
    throw_failure(env, "Invalid config JSON: ", config.error());
    return nullptr;
  }
  auto* analyser = new Analyser{CoreAnalyser(std::move(*config))};
  if (napi_wrap(env, frame.receiver, analyser, finalize_analyser, nullptr, nullptr) != napi_ok) {
    delete analyser;
    throw_error(env, kGenericFailure, "Failed to initialize class `constructor`");
    return nullptr;
  }
  return frame.receiver;
}

// Property names of chunk objects, created once per call.
struct ChunkKeys {
  napi_value id, file_path, language, chunk_type, name, content, start_line, end_line, imports;
};

bool make_keys(napi_env env, ChunkKeys& keys) {
  const std::pair<napi_value*, const char*> names[] = {
      {&keys.id, "id"},           {&keys.file_path, "filePath"},   {&keys.language, "language"},
      {&keys.chunk_type, "chunkType"}, {&keys.name, "name"},       {&keys.content, "content"},
      {&keys.start_line, "startLine"}, {&keys.end_line, "endLine"}, {&keys.imports, "imports"},
  };
  for (const auto& [slot, text] : names) {
    if (napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, slot) != napi_ok) return false;
  }
  return true;
}

// One plain object per chunk, its properties created in a fixed order with
// `name` left out when the chunk has none.
napi_value chunk_object(napi_env env, const ChunkKeys& keys, const CodeChunk& chunk) {
  const std::string chunk_type(core::json_name(chunk.chunk_type));
  napi_value id, file_path, language, type, name = nullptr, content, start_line, end_line, imports;
  if (!(id = make_string(env, chunk.id)) || !(file_path = make_string(env, chunk.file_path)) ||
      !(language = make_string(env, chunk.language)) || !(type = make_string(env, chunk_type)) ||
      (chunk.name && !(name = make_string(env, *chunk.name))) || !(content = make_string(env, chunk.content))) {
    return nullptr;
  }
  // Line numbers cross as their low 32 bits.
  if (napi_create_uint32(env, static_cast<std::uint32_t>(chunk.start_line), &start_line) != napi_ok ||
      napi_create_uint32(env, static_cast<std::uint32_t>(chunk.end_line), &end_line) != napi_ok ||
      napi_create_array_with_length(env, chunk.imports.size(), &imports) != napi_ok) {
    throw_error(env, kGenericFailure, "Failed to create a chunk object");
    return nullptr;
  }
  for (std::size_t i = 0; i < chunk.imports.size(); ++i) {
    napi_value line = make_string(env, chunk.imports[i]);
    if (line == nullptr || napi_set_element(env, imports, static_cast<std::uint32_t>(i), line) != napi_ok) {
      return nullptr;
    }
  }
  const auto property = [](napi_value key, napi_value value) {
    return napi_property_descriptor{nullptr, key, nullptr, nullptr, nullptr, value, napi_default_jsproperty, nullptr};
  };
  napi_property_descriptor properties[9];
  std::size_t count = 0;
  properties[count++] = property(keys.id, id);
  properties[count++] = property(keys.file_path, file_path);
  properties[count++] = property(keys.language, language);
  properties[count++] = property(keys.chunk_type, type);
  if (name != nullptr) properties[count++] = property(keys.name, name);
  properties[count++] = property(keys.content, content);
  properties[count++] = property(keys.start_line, start_line);
  properties[count++] = property(keys.end_line, end_line);
  properties[count++] = property(keys.imports, imports);
  napi_value object;
  if (napi_create_object(env, &object) != napi_ok || napi_define_properties(env, object, count, properties) != napi_ok) {
    throw_error(env, kGenericFailure, "Failed to create a chunk object");
    return nullptr;
  }
  return object;
}

// The scan every method but renderOutput starts with; throws "Scan failed: ..."
// and gives nothing on failure.
std::optional<std::vector<CodeChunk>> scan_or_throw(napi_env env, const Analyser& analyser, const std::string& repo) {
  core::Result<std::vector<CodeChunk>> chunks = analyser.core.scan(repo);
  if (!chunks.ok()) {
    throw_failure(env, "Scan failed: ", chunks.error());
    return std::nullopt;
  }
  return std::move(chunks).value();
}

napi_value scan(napi_env env, napi_callback_info info) {
  Analyser* analyser = nullptr;
  std::string args[2];
  if (!enter_method(env, info, 1, analyser, args)) return nullptr;
  std::optional<std::vector<CodeChunk>> chunks = scan_or_throw(env, *analyser, args[0]);
  if (!chunks) return nullptr;
  ChunkKeys keys;
  napi_value array;
  if (!make_keys(env, keys) || napi_create_array_with_length(env, chunks->size(), &array) != napi_ok) {
    throw_error(env, kGenericFailure, "Failed to create the chunk array");
    return nullptr;
  }
  for (std::size_t i = 0; i < chunks->size(); ++i) {
    HandleScope scope(env);
    napi_value object = chunk_object(env, keys, (*chunks)[i]);
    if (object == nullptr) return nullptr;
    if (napi_set_element(env, array, static_cast<std::uint32_t>(i), object) != napi_ok) {
      throw_error(env, kGenericFailure, "Failed to fill the chunk array");
      return nullptr;
    }
    // The chunk's texts now live in the engine; release ours as we go. Moving
    // them out frees them (assigning an empty chunk would keep every buffer).
    const CodeChunk released = std::move((*chunks)[i]);
  }
  return array;
}

napi_value build_requests(napi_env env, napi_callback_info info) {
  Analyser* analyser = nullptr;
  std::string args[2];
  if (!enter_method(env, info, 1, analyser, args)) return nullptr;
  std::optional<std::vector<CodeChunk>> chunks = scan_or_throw(env, *analyser, args[0]);
  if (!chunks) return nullptr;
  const std::string json = analyser->core.build_requests_json(*chunks);
  chunks->clear();
  return make_string(env, json);
}

napi_value aggregate_results(napi_env env, napi_callback_info info) {
  Analyser* analyser = nullptr;
  std::string args[2];
  if (!enter_method(env, info, 2, analyser, args)) return nullptr;
  std::optional<std::vector<CodeChunk>> chunks = scan_or_throw(env, *analyser, args[0]);
  if (!chunks) return nullptr;
  core::Result<std::vector<core::AnalysisResult>> results = analyser->core.aggregate_results(args[1], *chunks);
  if (!results.ok()) {
    throw_failure(env, "Aggregation failed: ", results.error());
    return nullptr;
  }
  return make_string(env, core::results_to_json(*results, /*pretty=*/false));
}

napi_value render_output(napi_env env, napi_callback_info info) {
  Analyser* analyser = nullptr;
  std::string args[2];
  if (!enter_method(env, info, 2, analyser, args)) return nullptr;
  core::Result<std::vector<core::AnalysisResult>> results = core::results_from_json(args[0]);
  if (!results.ok()) {
    throw_failure(env, "Invalid results JSON: ", results.error());
    return nullptr;
  }
  core::Result<std::string> text = analyser->core.render_output(*results, args[1]);
  if (!text.ok()) {
    throw_failure(env, "Render failed: ", text.error());
    return nullptr;
  }
  return make_string(env, *text);
}

// The methods go on the prototype as plain functions rather than through
// napi_define_class: the engine would otherwise check the receiver itself and
// throw its own TypeError before the frame could report a wrong receiver.
bool define_methods(napi_env env, napi_value constructor) {
  napi_value prototype;
  if (napi_get_named_property(env, constructor, "prototype", &prototype) != napi_ok) return false;
  const auto method = [](const char* name, napi_callback callback) {
    return napi_property_descriptor{name, nullptr, callback, nullptr, nullptr, nullptr,
                                    static_cast<napi_property_attributes>(napi_writable | napi_enumerable |
                                                                          napi_configurable),
                                    nullptr};
  };
  const napi_property_descriptor methods[] = {
      method("scan", scan),
      method("buildRequests", build_requests),
      method("aggregateResults", aggregate_results),
      method("renderOutput", render_output),
  };
  return napi_define_properties(env, prototype, sizeof methods / sizeof methods[0], methods) == napi_ok;
}

}  // namespace
}  // namespace morvex::node

NAPI_MODULE_INIT() {
  using namespace morvex::node;
  napi_value constructor;
  if (napi_define_class(env, "Analyser", NAPI_AUTO_LENGTH, construct, nullptr, 0, nullptr, &constructor) != napi_ok ||
      !define_methods(env, constructor) || napi_set_named_property(env, exports, "Analyser", constructor) != napi_ok) {
    throw_error(env, "GenericFailure", "Failed to register the Analyser class");
    return nullptr;
  }
  return exports;
}
