// scanWithSecretFindings(repo) and its Promise form: the chunks of scan, and
// beside them the secrets the scan found, so that a caller can count and place
// them without reading standard error. The chunks are those of scan: the text
// as it is, whatever the configuration's secrets policy.
#include "secret_findings.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "async_call.h"
#include "chunk_objects.h"
#include "core/secrets/rules.h"
#include "methods.h"
#include "napi_frame.h"
#include "stages.h"

namespace morvex::node {
namespace {

using core::CodeChunk;
using core::secrets::ScanSecrets;

bool set_member(napi_env env, napi_value object, const char* name, napi_value value) {
  if (value == nullptr) return false;
  if (napi_set_named_property(env, object, name, value) != napi_ok) {
    throw_error(env, kGenericFailure, "Failed to create an object");
    return false;
  }
  return true;
}

napi_value number(napi_env env, double value) {
  napi_value out = nullptr;
  if (napi_create_double(env, value, &out) != napi_ok) throw_error(env, kGenericFailure, "Failed to create a number");
  return out;
}

// {chunks, secretFindings}.
napi_value scan_result(napi_env env, std::vector<CodeChunk>& chunks, const ScanSecrets& secrets) {
  napi_value object = nullptr;
  if (napi_create_object(env, &object) != napi_ok) {
    throw_error(env, kGenericFailure, "Failed to create an object");
    return nullptr;
  }
  if (!set_member(env, object, "chunks", chunk_array(env, chunks)) ||
      !set_member(env, object, "secretFindings", secret_finding_array(env, secrets.findings, kScanFailed))) {
    return nullptr;
  }
  return object;
}

class ScanWithFindingsWork final : public AsyncWork {
 public:
  explicit ScanWithFindingsWork(MethodCall& call) : core_(&call.analyser->core), repo_(std::move(call.args[0])) {}

  void execute(core::Progress& progress) override {
    try {
      core::Result<std::vector<CodeChunk>> chunks = core_->scan(repo_, &progress, &secrets_);
      if (chunks.ok()) {
        chunks_ = std::move(chunks).value();
      } else {
        failure_ = std::make_unique<Failure>(Failure{kScanFailed, chunks.error()});
      }
    } catch (const std::exception& e) {
      // Memory exhausted on a worker becomes the scan's failure, not the end of the process.
      failure_ = std::make_unique<Failure>(Failure{kScanFailed, core::Error(core::exception_message(e))});
    }
  }

  bool succeeded() const override { return failure_ == nullptr; }

  napi_value complete(napi_env env) override {
    if (failure_ != nullptr) {
      throw_failure(env, failure_->prefix, failure_->error);
      return nullptr;
    }
    return scan_result(env, chunks_, secrets_);
  }

 private:
  const core::CoreAnalyser* core_;  // kept alive by the call's reference to its instance
  std::string repo_;
  std::vector<CodeChunk> chunks_;
  ScanSecrets secrets_;
  std::unique_ptr<Failure> failure_;
};

}  // namespace

napi_value secret_finding_array(napi_env env, const std::vector<core::secrets::SecretFinding>& findings,
                                std::string_view prefix) {
  napi_value array = nullptr;
  if (napi_create_array_with_length(env, findings.size(), &array) != napi_ok) {
    throw_error(env, kGenericFailure, "Failed to create an array");
    return nullptr;
  }
  for (std::size_t i = 0; i < findings.size(); ++i) {
    HandleScope scope(env);
    const core::secrets::SecretFinding& finding = findings[i];
    napi_value object = nullptr;
    if (napi_create_object(env, &object) != napi_ok) {
      throw_error(env, kGenericFailure, "Failed to create an object");
      return nullptr;
    }
    if (!set_member(env, object, "filePath", make_string(env, prefix, finding.file_path)) ||
        !set_member(env, object, "line", number(env, static_cast<double>(finding.line))) ||
        !set_member(env, object, "rule", make_string(env, prefix, core::secrets::rule_name(finding.rule)))) {
      return nullptr;
    }
    if (napi_set_element(env, array, static_cast<std::uint32_t>(i), object) != napi_ok) {
      throw_error(env, kGenericFailure, "Failed to fill an array");
      return nullptr;
    }
  }
  return array;
}

napi_value scan_with_secret_findings(napi_env env, napi_callback_info info) {
  MethodCall call;
  if (!enter_method(env, info, 1, call)) return nullptr;
  ScanSecrets secrets;
  core::Result<std::vector<CodeChunk>> chunks = call.analyser->core.scan(call.args[0], nullptr, &secrets);
  if (!chunks.ok()) {
    throw_failure(env, kScanFailed, chunks.error());
    return nullptr;
  }
  return scan_result(env, *chunks, secrets);
}

napi_value scan_with_secret_findings_async(napi_env env, napi_callback_info info) {
  return start_async_call(env, info, 1, make_method_work<ScanWithFindingsWork, 1>);
}

}  // namespace morvex::node
