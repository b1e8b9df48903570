// openManifestJoin and the ManifestJoin objects it returns: the join of a
// results file through a request manifest file, read from the files whole
// (never passed through JavaScript) and handed out piece by piece, so that a
// caller writes the joined JSON through one Buffer it reuses. Nothing here
// writes a file.
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analyser_object.h"
#include "core/base/file_bytes.h"
#include "core/base/records.h"
#include "core/results/manifest_join.h"
#include "held_memory.h"
#include "manifest_stages.h"
#include "methods.h"
#include "napi_frame.h"
#include "owned_object.h"
#include "stages.h"

namespace morvex::node {
namespace {

constexpr OwnedKind kManifestJoin = {{0x6d6f7276'65786d6aULL, 0x6f696e70'69656365ULL}, "ManifestJoin"};

// Pieces of about this size: large enough that a call per piece costs nothing
// beside its writing, small enough to stay in the processor's caches.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// The files, what was read of them, and the pieces made so far.
struct FileJoin {
  core::FileBytes manifest_file;
  core::FileBytes results_file;
  core::FileBytes previous_file;
  std::unique_ptr<const core::manifest::JoinIndex> index;
  std::optional<std::vector<core::AnalysisResult>> previous;
  std::optional<core::manifest::JoinPieces> pieces;
  bool piece_ready = false;  // piece() holds a piece made by nextPiece
  std::string failure;      // once a piece failed, every later call fails alike
};

// The text of a file, without the byte-order mark a UTF-8 file may start with.
std::string_view text_of(const core::FileBytes& file) {
  std::string_view bytes = file.bytes();
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return bytes;
}

bool open_file(napi_env env, const std::string& path, const char* what, std::string_view stage,
               core::FileBytes& out) {
  core::Result<core::FileBytes> file = core::FileBytes::read(path);
  if (!file.ok()) {
    throw_error(env, kGenericFailure, std::string("Cannot read ") + what + " \"" + path + "\": " + file.error().message(),
                stage);
    return false;
  }
  out = std::move(file).value();
  return true;
}

bool is_undefined(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  return napi_typeof(env, value, &type) == napi_ok && type == napi_undefined;
}

// A share of the join a ManifestJoin receiver holds, for the method to hold to its end.
std::shared_ptr<FileJoin> unwrap_join(napi_env env, napi_callback_info info, std::size_t declared, CallFrame& frame) {
  if (!read_call(env, info, declared, frame)) return nullptr;
  return owned<FileJoin>(env, frame.receiver, kManifestJoin);
}

napi_value number(napi_env env, double value) {
  napi_value out = nullptr;
  if (napi_create_double(env, value, &out) != napi_ok) throw_error(env, kGenericFailure, "Failed to create a number");
  return out;
}

// nextPiece(): makes the next piece and gives its length in bytes; 0 once the
// whole array has been made.
napi_value next_piece(napi_env env, napi_callback_info info) {
  CallFrame frame;
  std::shared_ptr<FileJoin> join = unwrap_join(env, info, 0, frame);
  if (join == nullptr) return nullptr;
  if (join->failure.empty()) {
    core::Result<bool> made = join->pieces->next_piece(kPieceBytes);
    if (made.ok()) {
      join->piece_ready = *made;
      return number(env, static_cast<double>(join->pieces->piece().size()));
    }
    join->failure = std::string(kAggregationFailed) + made.error().message();
    join->piece_ready = false;
  }
  throw_error(env, kGenericFailure, join->failure);
  return nullptr;
}

// pieceInto(target): the piece nextPiece made, copied to the start of the
// Uint8Array `target`; gives its length. A target too small throws, left as
// it was.
napi_value piece_into(napi_env env, napi_callback_info info) {
  CallFrame frame;
  std::shared_ptr<FileJoin> join = unwrap_join(env, info, 1, frame);
  if (join == nullptr) return nullptr;
  bool typed = false;
  napi_typedarray_type type = napi_int8_array;
  std::size_t length = 0;
  void* data = nullptr;
  if (napi_is_typedarray(env, frame.args[0], &typed) != napi_ok || !typed ||
      napi_get_typedarray_info(env, frame.args[0], &type, &length, &data, nullptr, nullptr) != napi_ok ||
      type != napi_uint8_array) {
    throw_error(env, status_name(napi_invalid_arg), "target must be a Uint8Array (a Buffer)");
    return nullptr;
  }
  if (!join->piece_ready) {
    throw_error(env, status_name(napi_invalid_arg), "no piece to copy: call nextPiece() first");
    return nullptr;
  }
  const std::string_view piece = join->pieces->piece();
  if (piece.size() > length) {
    throw_error(env, status_name(napi_invalid_arg),
                "target is too small: the piece has " + std::to_string(piece.size()) + " bytes, the target " +
                    std::to_string(length));
    return nullptr;
  }
  if (!piece.empty()) std::memcpy(data, piece.data(), piece.size());
  return number(env, static_cast<double>(piece.size()));
}

bool set_count(napi_env env, napi_value object, const char* name, std::uint64_t value) {
  napi_value n = number(env, static_cast<double>(value));
  return n != nullptr && napi_set_named_property(env, object, name, n) == napi_ok;
}

// counts(): what the pieces made so far hold, and how far the results were read.
napi_value counts(napi_env env, napi_callback_info info) {
  CallFrame frame;
  std::shared_ptr<FileJoin> join = unwrap_join(env, info, 0, frame);
  if (join == nullptr) return nullptr;
  const core::manifest::JoinCounts c = join->pieces->counts();
  napi_value object = nullptr;
  if (napi_create_object(env, &object) != napi_ok) return nullptr;
  const bool set = set_join_counts(env, object, c) &&
                   set_count(env, object, "resultsRead", join->pieces->results_read()) &&
                   set_count(env, object, "resultsBytes", join->pieces->results_bytes());
  return set ? object : nullptr;
}

}  // namespace

// openManifestJoin(manifestPath, resultsPath, previousResultsPath?)
napi_value open_manifest_join(napi_env env, napi_callback_info info) {
  CallFrame frame;
  if (!read_call(env, info, 3, frame)) return nullptr;
  Analyser* analyser = unwrap_analyser(env, frame.receiver);
  if (analyser == nullptr) return nullptr;
  std::string paths[3];
  const bool has_previous = !is_undefined(env, frame.args[2]);
  for (int k = 0; k < (has_previous ? 3 : 2); ++k) {
    if (!read_string(env, frame.args[k], paths[k])) return nullptr;
  }
  auto join = std::make_unique<FileJoin>();
  if (!open_file(env, paths[0], "the manifest", "manifest", join->manifest_file)) return nullptr;
  core::Result<std::unique_ptr<const core::manifest::JoinIndex>> index =
      analyser->core.read_join_index(text_of(join->manifest_file));
  if (!index.ok()) return throw_failure(env, kInvalidManifest, index.error()), nullptr;
  join->index = std::move(index).value();
  if (has_previous) {
    if (!open_file(env, paths[2], "the previous results", "previous", join->previous_file)) return nullptr;
    core::Result<std::vector<core::AnalysisResult>> previous =
        core::results_from_json(text_of(join->previous_file), core::LineMembers::Include);
    if (!previous.ok()) {
      return throw_failure(env, kInvalidPrevious, previous.error()), nullptr;
    }
    join->previous = std::move(previous).value();
    join->previous_file = core::FileBytes();  // read into results: the text is no longer needed
  }
  if (!open_file(env, paths[1], "the results", "results", join->results_file)) return nullptr;
  join->pieces.emplace(*join->index, text_of(join->results_file), join->previous ? &*join->previous : nullptr,
                       core::manifest::JoinPieces::Threads::Two);
  join->pieces->reserve(kPieceBytes + kPieceBytes / 4);

  napi_value object = nullptr;
  if (napi_create_object(env, &object) != napi_ok) {
    throw_error(env, kGenericFailure, "Failed to create the ManifestJoin");
    return nullptr;
  }
  const std::int64_t bytes =
      held_bytes(text_of(join->manifest_file).size(), text_of(join->results_file).size(), join->previous);
  if (!own_value(env, object, kManifestJoin, std::shared_ptr<FileJoin>(std::move(join)), bytes)) return nullptr;
  const struct {
    const char* name;
    napi_callback callback;
  } methods[] = {{"nextPiece", guarded<next_piece, kAggregationFailed>}, {"pieceInto", guarded<piece_into, kAggregationFailed>}, {"counts", guarded<counts, kAggregationFailed>}};
  for (const auto& method : methods) {
    napi_value function = nullptr;
    if (napi_create_function(env, method.name, NAPI_AUTO_LENGTH, method.callback, nullptr, &function) != napi_ok ||
        napi_set_named_property(env, object, method.name, function) != napi_ok) {
      throw_error(env, kGenericFailure, "Failed to create the ManifestJoin");
      return nullptr;
    }
  }
  return object;
}

}  // namespace morvex::node
