#include "stages.h"

#include "napi_frame.h"

namespace morvex::node {

void throw_failure(napi_env env, std::string_view prefix, const core::Error& error) {
  throw_error(env, kGenericFailure, std::string(prefix) + error.message());
}

std::optional<std::vector<core::CodeChunk>> scan_or_throw(napi_env env, const Analyser& analyser,
                                                          std::string_view repo, ScanFor purpose) {
  core::Result<std::vector<core::CodeChunk>> chunks = purpose == ScanFor::Requests  ? analyser.core.scan_for_requests(repo)
                                                      : purpose == ScanFor::Results ? analyser.core.scan_for_results(repo)
                                                                                    : analyser.core.scan(repo);
  if (!chunks.ok()) {
    throw_failure(env, kScanFailed, chunks.error());
    return std::nullopt;
  }
  return std::move(chunks).value();
}

}  // namespace morvex::node
