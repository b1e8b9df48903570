// Running a stage of the core from a method: a failure is thrown as an Error
// with code "GenericFailure" and a message that starts with the stage's prefix.
#pragma once

#include <node_api.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyser_object.h"
#include "core/base/error.h"
#include "core/base/records.h"

namespace morvex::node {

inline constexpr const char* kGenericFailure = "GenericFailure";

// Throws `prefix` followed by the error's message.
void throw_failure(napi_env env, std::string_view prefix, const core::Error& error);

// The scan most methods start with; throws "Scan failed: ..." and gives
// nothing on failure.
std::optional<std::vector<core::CodeChunk>> scan_or_throw(napi_env env, const Analyser& analyser,
                                                          const std::string& repo);

}  // namespace morvex::node
