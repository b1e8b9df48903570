// The Node.js module: registers the Analyser class and puts the methods of its
// prototype in place from one table. A new method is a callback in a file of
// its own (declared in methods.h) and one line in kMethods. Each goes to
// JavaScript guarded (stages.h): a C++ exception becomes a thrown Error.
#include <node_api.h>

#include "analyser_object.h"
#include "methods.h"
#include "napi_frame.h"
#include "stages.h"

namespace morvex::node {
namespace {

struct Method {
  const char* name;
  napi_callback callback;
};

constexpr Method kMethods[] = {
    {"scan", guarded<scan, kScanFailed>},
    {"buildRequests", guarded<build_requests, kScanFailed>},
    {"planRequests", guarded<plan_requests, kPlanFailed>},
    {"aggregateResults", guarded<aggregate_results, kScanFailed>},
    {"renderOutput", guarded<render_output, kRenderFailed>},
    {"scanAsync", guarded<scan_async, kScanFailed>},
    {"buildRequestsAsync", guarded<build_requests_async, kScanFailed>},
    {"aggregateResultsAsync", guarded<aggregate_results_async, kScanFailed>},
    {"renderOutputAsync", guarded<render_output_async, kRenderFailed>},
    {"planRequestsAsync", guarded<plan_requests_async, kPlanFailed>},
    {"aggregateWithManifest", guarded<aggregate_with_manifest, kAggregationFailed>},
    {"renderReport", guarded<render_report, kRenderFailed>},
    {"aggregateWithManifestAsync", guarded<aggregate_with_manifest_async, kAggregationFailed>},
    {"aggregateWithManifestBytesAsync", guarded<aggregate_with_manifest_bytes_async, kAggregationFailed>},
    {"openManifestJoin", guarded<open_manifest_join, kAggregationFailed>},
    {"renderReportAsync", guarded<render_report_async, kRenderFailed>},
    {"scanWithSecretFindings", guarded<scan_with_secret_findings, kScanFailed>},
    {"scanWithSecretFindingsAsync", guarded<scan_with_secret_findings_async, kScanFailed>},
    {"definitions", guarded<definitions, kScanFailed>},
};

// The methods go on the prototype as plain functions rather than through
// napi_define_class: the engine would otherwise check the receiver itself and
// throw its own TypeError before the frame could report a wrong receiver.
bool define_methods(napi_env env, napi_value constructor) {
  napi_value prototype;
  if (napi_get_named_property(env, constructor, "prototype", &prototype) != napi_ok) return false;
  constexpr auto attributes =
      static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable);
  for (const Method& method : kMethods) {
    const napi_property_descriptor descriptor{method.name, nullptr, method.callback, nullptr,
                                              nullptr,     nullptr, attributes,      nullptr};
    if (napi_define_properties(env, prototype, 1, &descriptor) != napi_ok) return false;
  }
  return true;
}

}  // namespace
}  // namespace morvex::node

NAPI_MODULE_INIT() {
  using namespace morvex::node;
  napi_value constructor;
  if (napi_define_class(env, "Analyser", NAPI_AUTO_LENGTH, guarded<construct_analyser>, nullptr, 0, nullptr, &constructor) !=
          napi_ok ||
      !define_methods(env, constructor) || napi_set_named_property(env, exports, "Analyser", constructor) != napi_ok) {
    throw_error(env, "GenericFailure", "Failed to register the Analyser class");
    return nullptr;
  }
  return exports;
}
