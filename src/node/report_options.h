// The options object of renderReport and renderReportAsync (minSeverity, all,
// uriBase, analysisMode, maxResults), read into the core's ReportOptions.
#pragma once

#include <node_api.h>

#include <cstddef>

#include "core/analyser.h"

namespace morvex::node {

// Reads `value`: undefined, null or an object whose members are all optional.
// Throws and gives false on a value of the wrong type.
bool read_report_options(napi_env env, napi_value value, core::outputs::ReportOptions& out);

// The argument at `index` of the call (undefined when not given), read as above.
bool read_report_options_at(napi_env env, napi_callback_info info, std::size_t index,
                            core::outputs::ReportOptions& out);

}  // namespace morvex::node
