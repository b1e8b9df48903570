// The Node.js module: registers the Analyser class and puts the methods of its
// prototype in place from one table. A new method is a callback in a file of
// its own (declared in methods.h) and one line in kMethods. Each goes to
// JavaScript guarded (napi_frame.h): a C++ exception becomes a thrown Error.
#include <node_api.h>

#include "analyser_object.h"
#include "methods.h"
#include "napi_frame.h"

namespace morvex::node {
namespace {

struct Method {
  const char* name;
  napi_callback callback;
};

constexpr Method kMethods[] = {
    {"scan", guarded<scan>},
    {"buildRequests", guarded<build_requests>},
    {"planRequests", guarded<plan_requests>},
    {"aggregateResults", guarded<aggregate_results>},
    {"renderOutput", guarded<render_output>},
    {"scanAsync", guarded<scan_async>},
    {"buildRequestsAsync", guarded<build_requests_async>},
    {"aggregateResultsAsync", guarded<aggregate_results_async>},
    {"renderOutputAsync", guarded<render_output_async>},
    {"planRequestsAsync", guarded<plan_requests_async>},
    {"aggregateWithManifest", guarded<aggregate_with_manifest>},
    {"renderReport", guarded<render_report>},
    {"aggregateWithManifestAsync", guarded<aggregate_with_manifest_async>},
    {"aggregateWithManifestBytesAsync", guarded<aggregate_with_manifest_bytes_async>},
    {"openManifestJoin", guarded<open_manifest_join>},
    {"renderReportAsync", guarded<render_report_async>},
    {"scanWithSecretFindings", guarded<scan_with_secret_findings>},
    {"scanWithSecretFindingsAsync", guarded<scan_with_secret_findings_async>},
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
