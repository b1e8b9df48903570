#include "analyser_object.h"

#include "core/base/config.h"
#include "napi_frame.h"
#include "stages.h"

namespace morvex::node {
namespace {

void finalize_analyser(napi_env, void* data, void*) { delete static_cast<Analyser*>(data); }

}  // namespace

napi_value construct_analyser(napi_env env, napi_callback_info info) {
  napi_value new_target = nullptr;
  if (napi_get_new_target(env, info, &new_target) != napi_ok || new_target == nullptr) {
    napi_throw_type_error(env, nullptr, "Class constructor Analyser cannot be invoked without 'new'");
    return nullptr;
  }
  CallFrame frame;
  if (!read_call(env, info, 1, frame)) return nullptr;
  std::string config_json;
  if (!read_string(env, frame.args[0], config_json)) return nullptr;
  core::Result<core::Config> config = core::parse_config(config_json);
  if (!config.ok()) {
    throw_failure(env, "Invalid config JSON: ", config.error());
    return nullptr;
  }
  auto* analyser = new Analyser{core::CoreAnalyser(std::move(*config))};
  if (napi_wrap(env, frame.receiver, analyser, finalize_analyser, nullptr, nullptr) != napi_ok) {
    delete analyser;
    throw_error(env, kGenericFailure, "Failed to initialize class `constructor`");
    return nullptr;
  }
  return frame.receiver;
}

Analyser* unwrap_analyser(napi_env env, napi_value receiver) {
  void* native = nullptr;
  const napi_status status = napi_unwrap(env, receiver, &native);
  if (status != napi_ok || native == nullptr) {
    throw_error(env, status_name(status != napi_ok ? status : napi_invalid_arg),
                "Failed to unwrap exclusive reference of `Analyser` type from napi value");
    return nullptr;
  }
  return static_cast<Analyser*>(native);
}

bool enter_method(napi_env env, napi_callback_info info, std::size_t declared, MethodCall& call) {
  CallFrame frame;
  if (!read_call(env, info, declared, frame)) return false;
  call.receiver = frame.receiver;
  call.analyser = unwrap_analyser(env, frame.receiver);
  if (call.analyser == nullptr) return false;
  for (std::size_t i = 0; i < declared; ++i) {
    if (!read_string(env, frame.args[i], call.args[i])) return false;
  }
  return true;
}

}  // namespace morvex::node
