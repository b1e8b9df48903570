// The secrets a scan found, as JavaScript values: one {filePath, line, rule}
// per finding, never the secret. RequestSet.secretFindings() gives them, and
// scanWithSecretFindings / scanWithSecretFindingsAsync give them beside the
// chunks of a scan.
#pragma once

#include <node_api.h>

#include <string_view>
#include <vector>

#include "core/secrets/chunk_secrets.h"

namespace morvex::node {

// The array of the findings, in order; nullptr with an exception pending on
// failure (a string too large for the engine fails with `prefix`).
napi_value secret_finding_array(napi_env env, const std::vector<core::secrets::SecretFinding>& findings,
                                std::string_view prefix);

}  // namespace morvex::node
