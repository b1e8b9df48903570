#include "chunk_objects.h"

#include <cstdint>
#include <string>
#include <utility>

#include "napi_frame.h"
#include "stages.h"

namespace morvex::node {
namespace {

using core::CodeChunk;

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

// One plain object per chunk, `name` left out when the chunk has none.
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

}  // namespace

napi_value chunk_array(napi_env env, std::vector<CodeChunk>& chunks) {
  ChunkKeys keys;
  napi_value array;
  if (!make_keys(env, keys) || napi_create_array_with_length(env, chunks.size(), &array) != napi_ok) {
    throw_error(env, kGenericFailure, "Failed to create the chunk array");
    return nullptr;
  }
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    HandleScope scope(env);
    napi_value object = chunk_object(env, keys, chunks[i]);
    if (object == nullptr) return nullptr;
    if (napi_set_element(env, array, static_cast<std::uint32_t>(i), object) != napi_ok) {
      throw_error(env, kGenericFailure, "Failed to fill the chunk array");
      return nullptr;
    }
    // The chunk's texts now live in the engine; release ours as we go. Moving
    // them out frees them (assigning an empty chunk would keep every buffer).
    const CodeChunk released = std::move(chunks[i]);
  }
  chunks.clear();
  return array;
}

}  // namespace morvex::node
