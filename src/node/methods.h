// The methods of Analyser.prototype, one callback each; addon.cc puts them on
// the prototype from its method table. Each runs the frame of enter_method and
// throws with the stage's prefix on failure.
#pragma once

#include <node_api.h>

namespace morvex::node {

// stage_methods.cc: the four stages of an analysis.
napi_value scan(napi_env env, napi_callback_info info);
napi_value build_requests(napi_env env, napi_callback_info info);
napi_value aggregate_results(napi_env env, napi_callback_info info);
napi_value render_output(napi_env env, napi_callback_info info);

// request_set_object.cc: the requests planned into batches, as a RequestSet.
napi_value plan_requests(napi_env env, napi_callback_info info);
// async_methods.cc: its Promise form.
napi_value plan_requests_async(napi_env env, napi_callback_info info);

// async_methods.cc: their Promise forms, with progress and cancellation.
napi_value scan_async(napi_env env, napi_callback_info info);
napi_value build_requests_async(napi_env env, napi_callback_info info);
napi_value aggregate_results_async(napi_env env, napi_callback_info info);
napi_value render_output_async(napi_env env, napi_callback_info info);

// secret_findings.cc: the chunks of scan with the secrets it found, and the Promise form.
napi_value scan_with_secret_findings(napi_env env, napi_callback_info info);
napi_value scan_with_secret_findings_async(napi_env env, napi_callback_info info);

// definitions_method.cc: the chunks a scan would cut from a given text of a file.
napi_value definitions(napi_env env, napi_callback_info info);

// manifest_methods.cc: results joined through a request manifest, with lines.
napi_value aggregate_with_manifest(napi_env env, napi_callback_info info);
napi_value render_report(napi_env env, napi_callback_info info);
// async_methods.cc: their Promise forms.
napi_value aggregate_with_manifest_async(napi_env env, napi_callback_info info);
napi_value aggregate_with_manifest_bytes_async(napi_env env, napi_callback_info info);
napi_value render_report_async(napi_env env, napi_callback_info info);
// manifest_files.cc: the same join read from files, handed out piece by piece.
napi_value open_manifest_join(napi_env env, napi_callback_info info);

}  // namespace morvex::node
