#include "request_set_object.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "analyser_object.h"
#include "async_call.h"
#include "core/base/records.h"
#include "core/base/sha256.h"
#include "held_memory.h"
#include "methods.h"
#include "napi_frame.h"
#include "owned_object.h"
#include "secret_findings.h"
#include "stages.h"

namespace morvex::node {
namespace {

using core::request_set::LeftOut;
using core::request_set::RequestSet;

// Marks the objects this module wraps as request sets, so that a method called
// on anything else throws instead of reading foreign memory.
constexpr OwnedKind kRequestSet = {{0x6d6f7276'65787273ULL, 0x72657175'65737473ULL}, "RequestSet"};

bool fail(napi_env env, const char* message) {
  throw_error(env, kGenericFailure, message);
  return false;
}

// ---------------------------------------------------------------------------
// Small value makers; each returns nullptr with an exception pending on failure.

// A string of the plan; one too large for the engine (a path or name of
// hundreds of megabytes) fails the call with this prefix.
napi_value string_of(napi_env env, std::string_view value) { return make_string(env, kPlanFailed, value); }

napi_value number(napi_env env, double value) {
  napi_value out = nullptr;
  if (napi_create_double(env, value, &out) != napi_ok) fail(env, "Failed to create a number");
  return out;
}

napi_value null_value(napi_env env) {
  napi_value out = nullptr;
  napi_get_null(env, &out);
  return out;
}

napi_value hex(napi_env env, const core::Sha256::Digest& digest) {
  return string_of(env, core::Sha256::to_hex(digest));
}

// An object with the given members, in order; a null value is stored as null.
napi_value object_of(napi_env env, std::initializer_list<std::pair<const char*, napi_value>> members) {
  napi_value object = nullptr;
  if (napi_create_object(env, &object) != napi_ok) return fail(env, "Failed to create an object"), nullptr;
  for (const auto& [name, value] : members) {
    if (value == nullptr) return nullptr;
    if (napi_set_named_property(env, object, name, value) != napi_ok) {
      return fail(env, "Failed to create an object"), nullptr;
    }
  }
  return object;
}

// An array of `count` elements made by `element(i)`, each in its own handle scope.
template <typename Element>
napi_value array_of(napi_env env, std::size_t count, Element element) {
  napi_value array = nullptr;
  if (napi_create_array_with_length(env, count, &array) != napi_ok) {
    return fail(env, "Failed to create an array"), nullptr;
  }
  for (std::size_t i = 0; i < count; ++i) {
    HandleScope scope(env);
    napi_value value = element(i);
    if (value == nullptr) return nullptr;
    if (napi_set_element(env, array, static_cast<std::uint32_t>(i), value) != napi_ok) {
      return fail(env, "Failed to fill an array"), nullptr;
    }
  }
  return array;
}

// ---------------------------------------------------------------------------
// The methods. Each finds its PlannedScan through the receiver.

// A whole number in [0, limit) from argument `value`; throws otherwise.
bool read_index(napi_env env, napi_value value, std::size_t limit, const char* what, std::size_t& out) {
  double number = 0;
  if (napi_get_value_double(env, value, &number) != napi_ok) {
    throw_error(env, status_name(napi_number_expected), std::string(what) + " must be a number");
    return false;
  }
  if (!(number >= 0 && number < static_cast<double>(limit) && std::floor(number) == number)) {
    throw_error(env, status_name(napi_invalid_arg),
                std::string(what) + " is out of range: " + std::to_string(number) + " (there are " +
                    std::to_string(limit) + ")");
    return false;
  }
  out = static_cast<std::size_t>(number);
  return true;
}

void finalize_text(napi_env, void*, void* hint) { delete static_cast<std::string*>(hint); }

// A Buffer over `text`'s bytes without a copy when the engine allows it.
napi_value buffer_of(napi_env env, std::string text) {
  auto owned = std::make_unique<std::string>(std::move(text));
  napi_value buffer = nullptr;
  if (!owned->empty() && napi_create_external_buffer(env, owned->size(), owned->data(), finalize_text, owned.get(),
                                                     &buffer) == napi_ok) {
    owned.release();
    return buffer;
  }
  bool pending = false;
  napi_is_exception_pending(env, &pending);
  if (pending) return nullptr;
  void* data = nullptr;
  if (napi_create_buffer_copy(env, owned->size(), owned->data(), &data, &buffer) != napi_ok) {
    return fail(env, "Failed to create a Buffer"), nullptr;
  }
  return buffer;
}

// The batch and the piece of it named by arguments 0 and 1; throws otherwise.
bool read_piece(napi_env env, const CallFrame& frame, const RequestSet& set, std::size_t& batch, std::size_t& piece) {
  return read_index(env, frame.args[0], set.batches().size(), "batch", batch) &&
         read_index(env, frame.args[1], set.batches()[batch].piece_starts.size(), "piece", piece);
}

// batchPiece(batch, piece): the bytes of one piece of one batch's JSON text.
napi_value batch_piece(napi_env env, napi_callback_info info) {
  CallFrame frame;
  std::shared_ptr<core::PlannedScan> planned = unwrap_request_set(env, info, 2, frame);
  if (planned == nullptr) return nullptr;
  const RequestSet& set = planned->requests;
  std::size_t batch = 0;
  std::size_t piece = 0;
  if (!read_piece(env, frame, set, batch, piece)) return nullptr;
  return buffer_of(env, set.piece_json(batch, piece));
}

// batchPieceInto(batch, piece, target): batchPiece's bytes written into the
// Uint8Array `target` from its start; gives their count. One target of
// batches()[batch].largestPiece bytes takes every piece of the batch in turn,
// so writing a batch leaves nothing behind for the collector. A target too
// small throws, left as it was.
napi_value batch_piece_into(napi_env env, napi_callback_info info) {
  CallFrame frame;
  std::shared_ptr<core::PlannedScan> planned = unwrap_request_set(env, info, 3, frame);
  if (planned == nullptr) return nullptr;
  const RequestSet& set = planned->requests;
  std::size_t batch = 0;
  std::size_t piece = 0;
  if (!read_piece(env, frame, set, batch, piece)) return nullptr;
  bool typed = false;
  napi_typedarray_type type = napi_int8_array;
  std::size_t length = 0;
  void* data = nullptr;
  if (napi_is_typedarray(env, frame.args[2], &typed) != napi_ok || !typed ||
      napi_get_typedarray_info(env, frame.args[2], &type, &length, &data, nullptr, nullptr) != napi_ok ||
      type != napi_uint8_array) {
    throw_error(env, status_name(napi_invalid_arg), "target must be a Uint8Array (a Buffer)");
    return nullptr;
  }
  const std::uint64_t bytes = set.piece_bytes(batch, piece);
  if (bytes > length) {
    throw_error(env, status_name(napi_invalid_arg),
                "target is too small: the piece has " + std::to_string(bytes) + " bytes, the target " +
                    std::to_string(length));
    return nullptr;
  }
  return number(env, static_cast<double>(set.write_piece(batch, piece, static_cast<char*>(data))));
}

// batchPieceAsync(batch, piece, options?): batchPiece's text made off the
// JavaScript thread (phase "write"), so that a caller can write one piece while
// the next is made. The work's share of the plan keeps it alive meanwhile,
// through a close() of the set too.
class BatchPieceWork final : public AsyncWork {
 public:
  BatchPieceWork(std::shared_ptr<const core::PlannedScan> planned, std::size_t batch, std::size_t piece)
      : planned_(std::move(planned)), set_(planned_->requests), batch_(batch), piece_(piece) {}

  void execute(core::Progress& progress) override {
    progress.begin(core::Phase::Write, 1, 0);
    try {
      text_ = set_.piece_json(batch_, piece_);
      made_ = true;
    } catch (const std::exception& e) {
      // Memory exhausted on a worker fails the call, not the process.
      failure_ = core::exception_message(e);
      return;
    }
    progress.begin(core::Phase::Write, 1, text_.size());
    progress.finish();
  }

  bool succeeded() const override { return made_; }

  napi_value complete(napi_env env) override {
    if (!made_) {
      throw_error(env, kGenericFailure, std::string(kPlanFailed) + failure_);
      return nullptr;
    }
    return buffer_of(env, std::move(text_));
  }

 private:
  std::shared_ptr<const core::PlannedScan> planned_;
  const RequestSet& set_;
  std::size_t batch_;
  std::size_t piece_;
  bool made_ = false;
  std::string failure_;
  std::string text_;
};

std::unique_ptr<AsyncWork> make_batch_piece_work(napi_env env, napi_callback_info info, napi_value& receiver) {
  CallFrame frame;
  std::shared_ptr<core::PlannedScan> planned = unwrap_request_set(env, info, 2, frame);
  if (planned == nullptr) return nullptr;
  const RequestSet& set = planned->requests;
  std::size_t batch = 0;
  std::size_t piece = 0;
  if (!read_piece(env, frame, set, batch, piece)) return nullptr;
  receiver = frame.receiver;
  return std::make_unique<BatchPieceWork>(std::move(planned), batch, piece);
}

napi_value batch_piece_async(napi_env env, napi_callback_info info) {
  return start_async_call(env, info, 2, make_batch_piece_work);
}

// batches(): one {requests, bytes, inputTokens, pieces} per batch.
napi_value batches(napi_env env, napi_callback_info info) {
  CallFrame frame;
  std::shared_ptr<core::PlannedScan> planned = unwrap_request_set(env, info, 0, frame);
  if (planned == nullptr) return nullptr;
  const auto& list = planned->requests.batches();
  return array_of(env, list.size(), [&](std::size_t i) {
    const core::request_set::Batch& batch = list[i];
    return object_of(env, {{"requests", number(env, static_cast<double>(batch.requests.size()))},
                           {"bytes", number(env, static_cast<double>(batch.bytes))},
                           {"inputTokens", number(env, static_cast<double>(batch.input_tokens))},
                           {"pieces", number(env, static_cast<double>(batch.piece_starts.size()))},
                           {"largestPiece", number(env, static_cast<double>(batch.largest_piece))}});
  });
}

// requests(start?, count?): one plain object per chunk, in scan order.
napi_value requests(napi_env env, napi_callback_info info) {
  CallFrame frame;
  std::shared_ptr<core::PlannedScan> planned = unwrap_request_set(env, info, 2, frame);
  if (planned == nullptr) return nullptr;
  const RequestSet& set = planned->requests;
  std::size_t begin = 0;
  std::size_t end = 0;
  if (!read_range(env, frame, set.chunks().size(), begin, end)) return nullptr;
  return array_of(env, end - begin, [&, begin](std::size_t k) {
    const std::size_t i = begin + k;
    const core::CodeChunk& chunk = set.chunks()[i];
    const core::request_set::PlannedRequest& request = set.requests()[i];
    const bool sent = request.left_out == LeftOut::None;
    return object_of(
        env, {{"customId", string_of(env, set.custom_id(i))},
              {"chunkId", string_of(env, chunk.id)},
              {"filePath", string_of(env, chunk.file_path)},
              {"language", string_of(env, chunk.language)},
              {"chunkType", string_of(env, core::json_name(chunk.chunk_type))},
              {"name", chunk.name ? string_of(env, *chunk.name) : null_value(env)},
              {"startLine", number(env, static_cast<double>(chunk.start_line))},
              {"endLine", number(env, static_cast<double>(chunk.end_line))},
              {"contentSha256", hex(env, request.content_sha256)},
              {"bytes", number(env, static_cast<double>(request.bytes))},
              {"inputTokens", number(env, static_cast<double>(request.input_tokens))},
              {"batch", sent ? number(env, request.batch) : null_value(env)},
              {"leftOut", sent ? null_value(env) : string_of(env, json_name(request.left_out))},
              {"reusedFrom", request.reused_from.empty() ? null_value(env) : string_of(env, request.reused_from)}});
  });
}

// secretFindings(): one {filePath, line, rule} per secret the scan found, in
// scan order; never the secret.
napi_value secret_findings(napi_env env, napi_callback_info info) {
  CallFrame frame;
  std::shared_ptr<core::PlannedScan> planned = unwrap_request_set(env, info, 0, frame);
  if (planned == nullptr) return nullptr;
  return secret_finding_array(env, planned->secret_findings, kPlanFailed);
}

std::string_view outcome_name(core::chunker::FileOutcome::Kind kind) {
  switch (kind) {
    case core::chunker::FileOutcome::Kind::Chunked: return "chunked";
    case core::chunker::FileOutcome::Kind::Generated: return "generated";
    case core::chunker::FileOutcome::Kind::OverBound: return "over_bound";
    case core::chunker::FileOutcome::Kind::Failed: return "failed";
  }
  return "failed";
}

// files(start?, count?): one {path, sizeBytes, outcome, reason} per walked
// file, in walk order.
napi_value files(napi_env env, napi_callback_info info) {
  CallFrame frame;
  std::shared_ptr<core::PlannedScan> planned = unwrap_request_set(env, info, 2, frame);
  if (planned == nullptr) return nullptr;
  const auto& list = planned->files;
  std::size_t begin = 0;
  std::size_t end = 0;
  if (!read_range(env, frame, list.size(), begin, end)) return nullptr;
  return array_of(env, end - begin, [&, begin](std::size_t k) {
    const core::ScannedFile& file = list[begin + k];
    const bool chunked = file.outcome.kind == core::chunker::FileOutcome::Kind::Chunked;
    return object_of(env, {{"path", string_of(env, file.path)},
                           {"sizeBytes", number(env, static_cast<double>(file.size_bytes))},
                           {"outcome", string_of(env, outcome_name(file.outcome.kind))},
                           {"reason", chunked ? null_value(env) : string_of(env, file.outcome.reason)}});
  });
}

}  // namespace

std::shared_ptr<core::PlannedScan> unwrap_request_set(napi_env env, napi_callback_info info, std::size_t declared,
                                                      CallFrame& frame) {
  if (!read_call(env, info, declared, frame)) return nullptr;
  return owned<core::PlannedScan>(env, frame.receiver, kRequestSet);
}

// The range [start, start + count) of a list of `size` elements that optional
// arguments `start` and `count` ask for (the whole list without them); throws
// when either is not a whole number of at least 0.
bool read_range(napi_env env, const CallFrame& frame, std::size_t size, std::size_t& begin, std::size_t& end) {
  double bounds[2] = {0, static_cast<double>(size)};
  const char* names[2] = {"start", "count"};
  for (int k = 0; k < 2; ++k) {
    napi_valuetype type = napi_undefined;
    if (napi_typeof(env, frame.args[k], &type) != napi_ok || type == napi_undefined) continue;
    double value = -1;
    if (type == napi_number) napi_get_value_double(env, frame.args[k], &value);
    if (!(value >= 0) || std::floor(value) != value) {
      throw_error(env, status_name(napi_invalid_arg),
                  std::string(names[k]) + " must be a whole number of at least 0, not " +
                      describe_value(env, frame.args[k]));
      return false;
    }
    bounds[k] = value;
  }
  begin = static_cast<std::size_t>(std::min(bounds[0], static_cast<double>(size)));
  end = begin + static_cast<std::size_t>(std::min(bounds[1], static_cast<double>(size - begin)));
  return true;
}

bool read_limits(napi_env env, napi_value value, core::request_set::Limits& limits) {
  napi_valuetype type = napi_undefined;
  if (value == nullptr || napi_typeof(env, value, &type) != napi_ok || type == napi_undefined) return true;
  if (type != napi_object) {
    throw_error(env, status_name(napi_object_expected), "limits must be an object, not " + describe_value(env, value));
    return false;
  }
  const struct {
    const char* name;
    std::uint64_t* slot;
    double least;
  } members[] = {{"maxRequests", &limits.max_requests, 1},
                 {"maxBytes", &limits.max_bytes, 1},
                 {"maxInputTokens", &limits.max_input_tokens, 0}};
  for (const auto& member : members) {
    napi_value field = nullptr;
    napi_valuetype field_type = napi_undefined;
    if (napi_get_named_property(env, value, member.name, &field) != napi_ok ||
        napi_typeof(env, field, &field_type) != napi_ok) {
      return fail(env, "Failed to read the limits");
    }
    if (field_type == napi_undefined) continue;
    double number = -1;
    if (field_type == napi_number) napi_get_value_double(env, field, &number);
    // Integers up to 2^53 are exact in a double.
    if (field_type != napi_number || !(number >= member.least && number <= 9007199254740991.0) ||
        std::floor(number) != number) {
      throw_error(env, status_name(napi_invalid_arg),
                  std::string("limits.") + member.name + " must be a whole number of at least " +
                      std::to_string(static_cast<int>(member.least)) + ", not " + describe_value(env, field));
      return false;
    }
    *member.slot = static_cast<std::uint64_t>(number);
  }
  return true;
}

bool read_reuse(napi_env env, napi_value value, std::optional<ReuseTexts>& reuse) {
  reuse.reset();
  napi_valuetype type = napi_undefined;
  if (value == nullptr || napi_typeof(env, value, &type) != napi_ok || type != napi_object) return true;
  std::string texts[2];
  bool given[2] = {false, false};
  const char* names[2] = {"since", "previous"};
  for (int k = 0; k < 2; ++k) {
    napi_value field = nullptr;
    napi_valuetype field_type = napi_undefined;
    if (napi_get_named_property(env, value, names[k], &field) != napi_ok ||
        napi_typeof(env, field, &field_type) != napi_ok) {
      return fail(env, "Failed to read the limits");
    }
    if (field_type == napi_undefined) continue;
    if (field_type != napi_string) {
      throw_error(env, status_name(napi_string_expected),
                  std::string("limits.") + names[k] + " must be a string, not " + describe_value(env, field));
      return false;
    }
    if (!read_string(env, field, texts[k])) return false;
    given[k] = true;
  }
  if (given[0] != given[1]) {
    throw_error(env, status_name(napi_invalid_arg),
                std::string("limits.") + names[given[0] ? 0 : 1] + " needs limits." + names[given[0] ? 1 : 0] +
                    ": a re-run is planned against the old manifest and the previous results together");
    return false;
  }
  if (given[0]) reuse.emplace(ReuseTexts{std::move(texts[0]), std::move(texts[1])});
  return true;
}

namespace {

core::Error failed(std::string_view prefix, const core::Error& error) {
  return with_prefix(prefix, error);
}

// What the previous run answered, read from its two texts into `plan`.
core::Status read_reuse_plan(const core::CoreAnalyser& analyser, const ReuseTexts& texts,
                             std::optional<core::manifest::ReusePlan>& plan) {
  core::Result<core::manifest::Manifest> old_manifest = analyser.read_manifest(texts.since);
  if (!old_manifest.ok()) return failed(kInvalidManifest, old_manifest.error());
  core::Result<std::vector<core::AnalysisResult>> previous =
      core::results_from_json(texts.previous, core::LineMembers::Include);
  if (!previous.ok()) return failed(kInvalidPrevious, previous.error());
  core::Result<core::manifest::ReusePlan> made = analyser.reuse_plan(*old_manifest, *previous);
  if (!made.ok()) return failed(kCannotReuse, made.error());
  plan.emplace(std::move(made).value());
  return core::ok_status();
}

}  // namespace

core::Result<core::PlannedScan> plan_scan(const core::CoreAnalyser& analyser, std::string_view repo,
                                          const core::request_set::Limits& limits,
                                          const std::optional<ReuseTexts>& reuse, core::Progress* progress,
                                          const std::optional<core::ChangeScope>& change) {
  std::optional<core::manifest::ReusePlan> plan;
  if (reuse) {
    if (core::Status read = read_reuse_plan(analyser, *reuse, plan); !read.ok()) return read.error();
  }
  core::Result<core::PlannedScan> planned = analyser.plan_requests(repo, limits, progress, nullptr,
                                                                   plan ? &*plan : nullptr, change ? &*change : nullptr);
  if (!planned.ok()) return failed(kScanFailed, planned.error());
  return planned;
}

napi_value make_request_set(napi_env env, core::PlannedScan planned) {
  const RequestSet& set = planned.requests;
  const std::size_t batch_count = set.batches().size();
  const std::size_t request_count = set.chunks().size();
  const std::size_t file_count = planned.files.size();
  const std::size_t shared_ids = set.shared_ids();
  const std::size_t derived_ids = set.derived_ids();
  const std::size_t reused = set.reused();
  napi_value object = nullptr;
  if (napi_create_object(env, &object) != napi_ok) return fail(env, "Failed to create the RequestSet"), nullptr;
  const std::int64_t bytes = held_bytes(planned);
  if (!own_value(env, object, kRequestSet, std::make_shared<core::PlannedScan>(std::move(planned)), bytes)) {
    return nullptr;
  }
  const struct {
    const char* name;
    napi_callback callback;
  } methods[] = {{"batchPiece", guarded<batch_piece, kPlanFailed>},
                 {"batchPieceInto", guarded<batch_piece_into, kPlanFailed>},
                 {"batchPieceAsync", guarded<batch_piece_async, kPlanFailed>},
                 {"batches", guarded<batches, kPlanFailed>},
                 {"requests", guarded<requests, kPlanFailed>},
                 {"files", guarded<files, kPlanFailed>},
                 {"secretFindings", guarded<secret_findings, kPlanFailed>}, {"summary", guarded<request_set_summary, kPlanFailed>},
                 {"manifestLines", guarded<request_set_manifest_lines, kPlanFailed>},
                 {"manifestLinesInto", guarded<request_set_manifest_lines_into, kPlanFailed>}};
  for (const auto& method : methods) {
    napi_value function = nullptr;
    if (napi_create_function(env, method.name, NAPI_AUTO_LENGTH, method.callback, nullptr, &function) != napi_ok ||
        napi_set_named_property(env, object, method.name, function) != napi_ok) {
      return fail(env, "Failed to create the RequestSet"), nullptr;
    }
  }
  napi_value counts[6] = {number(env, static_cast<double>(batch_count)),
                          number(env, static_cast<double>(request_count)),
                          number(env, static_cast<double>(file_count)),
                          number(env, static_cast<double>(shared_ids)),
                          number(env, static_cast<double>(derived_ids)),
                          number(env, static_cast<double>(reused))};
  for (napi_value count : counts) {
    if (count == nullptr) return nullptr;
  }
  const auto read_only = [](const char* name, napi_value value) {
    return napi_property_descriptor{name, nullptr, nullptr, nullptr, nullptr, value, napi_enumerable, nullptr};
  };
  const napi_property_descriptor properties[] = {read_only("batchCount", counts[0]),
                                                 read_only("requestCount", counts[1]),
                                                 read_only("fileCount", counts[2]),
                                                 read_only("sharedIdCount", counts[3]),
                                                 read_only("derivedIdCount", counts[4]),
                                                 read_only("reusedCount", counts[5])};
  if (napi_define_properties(env, object, std::size(properties), properties) != napi_ok) {
    return fail(env, "Failed to create the RequestSet"), nullptr;
  }
  return object;
}

// planRequests(repo, limits?): the scan's requests planned into batches.
bool read_plan_arguments(napi_env env, napi_callback_info info, PlanArguments& out) {
  if (!enter_method(env, info, 1, out.call)) return false;
  CallFrame frame;
  return read_call(env, info, 2, frame) && read_limits(env, frame.args[1], out.limits) &&
         read_reuse(env, frame.args[1], out.reuse) && read_change(env, frame.args[1], out.change);
}

napi_value plan_requests(napi_env env, napi_callback_info info) {
  PlanArguments args;
  if (!read_plan_arguments(env, info, args)) return nullptr;
  core::Result<core::PlannedScan> planned =
      plan_scan(args.call.analyser->core, args.call.args[0], args.limits, args.reuse, nullptr, args.change);
  if (!planned.ok()) {
    throw_error(env, kGenericFailure, planned.error().message());
    return nullptr;
  }
  return make_request_set(env, std::move(planned).value());
}

}  // namespace morvex::node
