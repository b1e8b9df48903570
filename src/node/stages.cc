#include "stages.h"

#include <cctype>
#include <utility>

#include "napi_frame.h"

namespace morvex::node {

core::Error with_prefix(std::string_view prefix, const core::Error& error) {
  core::Error prefixed(std::string(prefix) + error.message());
  prefixed.at_line(error.line());
  return prefixed;
}

void throw_failure(napi_env env, std::string_view prefix, const core::Error& error) {
  throw_error(env, kGenericFailure, std::string(prefix) + error.message());
  if (error.line() == 0) return;
  // The line at fault, for a caller that names it without reading the message.
  napi_value exception, line;
  if (napi_get_and_clear_last_exception(env, &exception) != napi_ok) return;
  if (napi_create_double(env, static_cast<double>(error.line()), &line) == napi_ok) {
    napi_set_named_property(env, exception, "line", line);
  }
  napi_throw(env, exception);
}

void throw_exception_as_failure(napi_env env, std::string_view stage, const std::exception& exception) noexcept {
  try {
    std::string message = core::exception_message(exception);
    if (stage.empty() && !message.empty()) {
      message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
    }
    throw_failure(env, stage, core::Error(std::move(message)));
  } catch (const std::exception&) {
    // No memory even for the message: the call still returns, with no error to show.
  }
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
