// Running a stage of the core from a method: a failure is thrown as an Error
// with code "GenericFailure", a message that starts with the stage's prefix
// and the stage's name as `stage` (error_stage.h).
#pragma once

#include <node_api.h>

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyser_object.h"
#include "core/base/error.h"
#include "core/base/records.h"
#include "error_stage.h"

namespace morvex::node {

inline constexpr const char* kGenericFailure = "GenericFailure";

// The error with `prefix` put before its message; its line is kept.
core::Error with_prefix(std::string_view prefix, const core::Error& error);

// Throws `prefix` followed by the error's message.
void throw_failure(napi_env env, std::string_view prefix, const core::Error& error);

// No stage named in a message (see guarded).
inline constexpr std::string_view kNoStage = "";

// Throws a C++ exception that reached a callback of the module as the stage's
// failure: `stage` followed by "out of memory" for std::bad_alloc or the
// exception's own text otherwise (capitalised where no stage comes first).
void throw_exception_as_failure(napi_env env, std::string_view stage, const std::exception& exception) noexcept;

// A callback of the module with C++ exceptions turned into a thrown Error:
// memory exhausted in the middle of a call (a std::bad_alloc from deep inside
// a stage) fails that call as its other failures do, its message starting
// with `Stage` ("Scan failed: "), instead of ending the process. Every
// constructor and method the module hands to JavaScript is one of these.
template <napi_callback Callback, const std::string_view& Stage = kNoStage>
napi_value guarded(napi_env env, napi_callback_info info) noexcept {
  try {
    return Callback(env, info);
  } catch (const std::exception& exception) {
    throw_exception_as_failure(env, Stage, exception);
    return nullptr;
  }
}

// Which scan a method starts with: the chunks as they are, as requests
// present them (the secrets policy applied), or to join results to (no secret check).
enum class ScanFor { Chunks, Requests, Results };

// The scan most methods start with; throws "Scan failed: ..." and gives
// nothing on failure.
std::optional<std::vector<core::CodeChunk>> scan_or_throw(napi_env env, const Analyser& analyser,
                                                          std::string_view repo, ScanFor purpose = ScanFor::Chunks);

}  // namespace morvex::node
