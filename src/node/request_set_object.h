// Analyser.prototype.planRequests and the RequestSet objects it returns: each
// holds one planned scan (the chunks, their requests' plan and the walked
// files) in native memory and hands out the batches' JSON piece by piece as
// Buffers, with plain objects describing every request, batch and file.
#pragma once

#include <node_api.h>

#include "core/analyser.h"

namespace morvex::node {

// Reads the limits argument of planRequests: undefined, or an object whose
// members maxRequests, maxBytes and maxInputTokens are each absent or a whole
// number (at least 1; maxInputTokens 0 means no limit). Throws and returns
// false on anything else.
bool read_limits(napi_env env, napi_value value, core::request_set::Limits& limits);

// A new RequestSet object that owns `planned`; nullptr (an exception pending)
// on failure.
napi_value make_request_set(napi_env env, core::PlannedScan planned);

}  // namespace morvex::node
