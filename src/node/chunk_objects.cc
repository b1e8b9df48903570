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

using core::ChunkType;
using core::CodeChunk;

// Contents from this size up that are ASCII are handed to the engine as they
// are (js_text.h); shorter ones are copied, their bookkeeping being worth more
// than the bytes. Most of a scan's text is in chunks above it.
constexpr std::size_t kHandOverFrom = 1024;

// The values every chunk object of one call shares: property names, the
// chunk-type strings, and the file path and language of the current file,
// made once per file rather than once per chunk. All live in the call's scope.
struct SharedValues {
  napi_value id, file_path, language, chunk_type, name, content, start_line, end_line, imports;
  napi_value types[4];  // by ChunkType
  napi_value file_value = nullptr;
  napi_value language_value = nullptr;
  std::string language_text;  // what language_value holds
};

bool make_shared(napi_env env, SharedValues& shared) {
  const std::pair<napi_value*, const char*> names[] = {
      {&shared.id, "id"},           {&shared.file_path, "filePath"},   {&shared.language, "language"},
      {&shared.chunk_type, "chunkType"}, {&shared.name, "name"},       {&shared.content, "content"},
      {&shared.start_line, "startLine"}, {&shared.end_line, "endLine"}, {&shared.imports, "imports"},
  };
  for (const auto& [slot, text] : names) {
    if (napi_create_string_latin1(env, text, NAPI_AUTO_LENGTH, slot) != napi_ok) return false;
  }
  for (const ChunkType type : {ChunkType::Function, ChunkType::Class, ChunkType::Module, ChunkType::Block}) {
    const std::string_view text = core::json_name(type);
    if (napi_create_string_latin1(env, text.data(), text.size(), &shared.types[static_cast<int>(type)]) != napi_ok) {
      return false;
    }
  }
  return true;
}

// Whether a failed string left an exception pending; when none is, the text
// was too large for the engine and its size goes to `too_large`.
bool too_large_text(napi_env env, std::size_t size, std::size_t& too_large) {
  bool pending = false;
  napi_is_exception_pending(env, &pending);
  if (!pending) too_large = size;
  return false;
}

// Creates the string of one of a chunk's texts. A text too large for the
// engine records its size in `too_large` and throws nothing.
bool chunk_text(napi_env env, std::string_view text, napi_value* out, std::size_t& too_large) {
  if (create_string(env, text, out) == napi_ok) return true;
  return too_large_text(env, text.size(), too_large);
}

// The same for a chunk's content, which may be taken over.
bool content_text(napi_env env, std::string&& text, napi_value* out, std::size_t& too_large) {
  const std::size_t size = text.size();
  if (hand_over_string(env, std::move(text), out, kHandOverFrom) == napi_ok) return true;
  return too_large_text(env, size, too_large);
}

// Sets the file path and language strings for the chunks of a new file.
bool enter_file(napi_env env, SharedValues& shared, const CodeChunk& chunk, std::size_t& too_large) {
  if (!chunk_text(env, chunk.file_path, &shared.file_value, too_large)) return false;
  if (shared.language_value == nullptr || chunk.language != shared.language_text) {
    if (!chunk_text(env, chunk.language, &shared.language_value, too_large)) return false;
    shared.language_text = chunk.language;
  }
  return true;
}

// One plain object per chunk, `name` left out when the chunk has none; the
// content is taken out of the chunk. Gives nullptr either with an exception
// pending, or with `too_large` set and none.
napi_value chunk_object(napi_env env, const SharedValues& shared, CodeChunk& chunk, std::size_t& too_large) {
  napi_value id, name = nullptr, content, start_line, end_line, imports;
  // An id is 64 hex digits: one byte a character, nothing to decode.
  if (napi_create_string_latin1(env, chunk.id.data(), chunk.id.size(), &id) != napi_ok) {
    too_large_text(env, chunk.id.size(), too_large);
    return nullptr;
  }
  if ((chunk.name && !chunk_text(env, *chunk.name, &name, too_large)) ||
      !content_text(env, std::move(chunk.content), &content, too_large)) {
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
  properties[count++] = property(shared.id, id);
  properties[count++] = property(shared.file_path, shared.file_value);
  properties[count++] = property(shared.language, shared.language_value);
  properties[count++] = property(shared.chunk_type, shared.types[static_cast<int>(chunk.chunk_type)]);
  if (name != nullptr) properties[count++] = property(shared.name, name);
  properties[count++] = property(shared.content, content);
  properties[count++] = property(shared.start_line, start_line);
  properties[count++] = property(shared.end_line, end_line);
  properties[count++] = property(shared.imports, imports);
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
  SharedValues shared;
  napi_value array;
  if (!make_shared(env, shared) || napi_create_array_with_length(env, chunks.size(), &array) != napi_ok) {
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
    CodeChunk chunk = std::move(chunks[i]);
    std::size_t too_large = 0;
    if (i == 0 || chunk.file_path != file) {
      file = chunk.file_path;
      file_start = next;
      // The file's shared strings live in the call's scope, beside its objects.
      skipping_file = !enter_file(env, shared, chunk, too_large);
      if (skipping_file && too_large == 0) return nullptr;
      if (skipping_file) warn_too_large(chunk.file_path, too_large);
    }
    if (skipping_file) continue;
    HandleScope scope(env);
    napi_value object = chunk_object(env, shared, chunk, too_large);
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
  // The chunks' own texts were freed or handed over as their strings were made:
  // give the pages back.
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
