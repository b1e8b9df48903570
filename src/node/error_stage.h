// The stage of every Error the module throws or rejects with, as its `stage`
// property: one word a caller can branch on instead of reading the message.
// Each stage's failures start their message with the stage's prefix, and both
// come from the one table in error_stage.cc, so the two cannot drift apart.
#pragma once

#include <string_view>

namespace morvex::node {

// The prefixes of the stages' failures, shared by the synchronous methods and
// their Promise forms so that both give the same message.
inline constexpr std::string_view kConfigFailed = "Invalid config JSON: ";
inline constexpr std::string_view kScanFailed = "Scan failed: ";
inline constexpr std::string_view kSerialisationFailed = "Serialisation failed: ";
inline constexpr std::string_view kAggregationFailed = "Aggregation failed: ";
inline constexpr std::string_view kInvalidResults = "Invalid results JSON: ";
inline constexpr std::string_view kRenderFailed = "Render failed: ";
inline constexpr std::string_view kPlanFailed = "Plan failed: ";
inline constexpr std::string_view kInvalidManifest = "Invalid manifest: ";
inline constexpr std::string_view kInvalidPrevious = "Invalid previous results JSON: ";
inline constexpr std::string_view kCannotReuse = "Cannot reuse: ";

// The stages of failures that carry no prefix.
inline constexpr std::string_view kArgumentsStage = "arguments";  // a bad argument, option, receiver or closed object
inline constexpr std::string_view kInternalStage = "internal";    // Node-API could not make a value

// The stage of an error with `code` and `message`: the stage whose prefix the
// message starts with; else "arguments" for a code that names a wrong value
// ("StringExpected", "InvalidArg", ...), "internal" for any other.
std::string_view stage_of(std::string_view code, std::string_view message);

}  // namespace morvex::node
