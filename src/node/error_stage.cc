#include "error_stage.h"

namespace morvex::node {
namespace {

struct StagePrefix {
  std::string_view prefix;
  std::string_view stage;
};

// One row per stage; README's table of stages lists the same words.
constexpr StagePrefix kStages[] = {
    {kConfigFailed, "config"},
    {kScanFailed, "scan"},
    {kSerialisationFailed, "serialisation"},
    {kAggregationFailed, "aggregation"},
    {kInvalidResults, "results"},
    {kRenderFailed, "render"},
    {kPlanFailed, "plan"},
    {kInvalidManifest, "manifest"},
    {kInvalidPrevious, "previous"},
    {kCannotReuse, "reuse"},
};

// The Node-API status names that say a value given to the call was wrong.
constexpr std::string_view kArgumentCodes[] = {
    "InvalidArg",  "ObjectExpected", "StringExpected",     "NameExpected", "FunctionExpected",
    "NumberExpected", "BooleanExpected", "ArrayExpected", "BigintExpected", "DateExpected",
    "ArrayBufferExpected",
};

}  // namespace

std::string_view stage_of(std::string_view code, std::string_view message) {
  for (const StagePrefix& row : kStages) {
    if (message.starts_with(row.prefix)) return row.stage;
  }
  for (std::string_view argument_code : kArgumentCodes) {
    if (code == argument_code) return kArgumentsStage;
  }
  return kInternalStage;
}

}  // namespace morvex::node
