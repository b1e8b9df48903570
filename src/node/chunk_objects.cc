#include "chunk_objects.h"

#include <cstdint>
#include <string>
#include <utility>

#include "core/base/free_memory.h"
#include "core/base/text.h"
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

// Creates the string of one of a chunk's texts. A text too large for the
// engine records its size in `too_large` and throws nothing.
bool chunk_text(napi_env env, std::string_view text, napi_value* out, std::size_t& too_large) {
  if (create_string(env, text, out) == napi_ok) return true;
  bool pending = false;
  napi_is_exception_pending(env, &pending);
  if (pending) return false;
  too_large = text.size();
  return false;
}

// One plain object per chunk, `name` left out when the chunk has none. Gives
// nullptr either with an exception pending, or with `too_large` set and none.
napi_value chunk_object(napi_env env, const ChunkKeys& keys, const CodeChunk& chunk, std::size_t& too_large) {
  const std::string_view chunk_type = core::json_name(chunk.chunk_type);
  napi_value id, file_path, language, type, name = nullptr, content, start_line, end_line, imports;
  if (!chunk_text(env, chunk.id, &id, too_large) || !chunk_text(env, chunk.file_path, &file_path, too_large) ||
      !chunk_text(env, chunk.language, &language, too_large) || !chunk_text(env, chunk_type, &type, too_large) ||
      (chunk.name && !chunk_text(env, *chunk.name, &name, too_large)) ||
      !chunk_text(env, chunk.content, &content, too_large)) {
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
    napi_value line;
    if (!chunk_text(env, chunk.imports[i], &line, too_large)) return nullptr;
    if (napi_set_element(env, imports, static_cast<std::uint32_t>(i), line) != napi_ok) {
      throw_error(env, kGenericFailure, "Failed to create a chunk object");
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

void warn_too_large(std::string_view file_path, std::size_t bytes) {
  std::string line = "Warning: skipping entry: ";
  line.append(file_path).append(": a text of ").append(std::to_string(bytes));
  line.append(" bytes is too large for a JavaScript string");
  core::text::write_warning_line(line);
}

}  // namespace

napi_value chunk_array(napi_env env, std::vector<CodeChunk>& chunks) {
  ChunkKeys keys;
  napi_value array;
  if (!make_keys(env, keys) || napi_create_array_with_length(env, chunks.size(), &array) != napi_ok) {
    throw_error(env, kGenericFailure, "Failed to create the chunk array");
    return nullptr;
  }
  // A file with a text too large for a JavaScript string is left out whole, with
  // a warning: its objects made so far are overwritten by the next file's. The
  // chunks of one file are consecutive.
  std::uint32_t next = 0;        // where the next object goes
  std::uint32_t file_start = 0;  // where the current file's first object went
  std::string file;              // the current file
  bool skipping_file = false;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // The chunk's texts live in the engine once its object exists (or are not
    // wanted); release ours as we go. Moving them out frees them (assigning an
    // empty chunk would keep every buffer).
    const CodeChunk chunk = std::move(chunks[i]);
    if (i == 0 || chunk.file_path != file) {
      file = chunk.file_path;
      file_start = next;
      skipping_file = false;
    }
    if (skipping_file) continue;
    HandleScope scope(env);
    std::size_t too_large = 0;
    napi_value object = chunk_object(env, keys, chunk, too_large);
    if (object == nullptr) {
      if (too_large == 0) return nullptr;
      warn_too_large(chunk.file_path, too_large);
      skipping_file = true;
      next = file_start;
      continue;
    }
    if (napi_set_element(env, array, next++, object) != napi_ok) {
      throw_error(env, kGenericFailure, "Failed to fill the chunk array");
      return nullptr;
    }
  }
  const std::size_t count = chunks.size();
  chunks.clear();
  // The chunks' own texts were freed as their strings were made: give the pages back.
  core::release_free_memory();
  if (next < count) {
    napi_value length;
    if (napi_create_uint32(env, next, &length) != napi_ok ||
        napi_set_named_property(env, array, "length", length) != napi_ok) {
      throw_error(env, kGenericFailure, "Failed to fill the chunk array");
      return nullptr;
    }
  }
  return array;
}

}  // namespace morvex::node
