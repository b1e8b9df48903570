// The native object behind each JavaScript Analyser: made by the constructor,
// tagged with a type tag of this module, and found again by every method
// through unwrap_analyser (or enter_method, which also reads string arguments).
#pragma once

#include <node_api.h>

#include <cstddef>
#include <string>

#include "core/analyser.h"
#include "js_text.h"

namespace morvex::node {

struct Analyser {
  core::CoreAnalyser core;
};

// The Analyser constructor: `new Analyser(configJson)`.
napi_value construct_analyser(napi_env env, napi_callback_info info);

// The Analyser wrapped by `receiver`; throws the unwrap error with its status
// name as code and returns nullptr when the receiver is anything else.
Analyser* unwrap_analyser(napi_env env, napi_value receiver);

// One method call: its receiver, the native Analyser, and its string arguments.
struct MethodCall {
  napi_value receiver = nullptr;
  Analyser* analyser = nullptr;
  TextArg args[2];
};

// The method frame: receiver first, then `declared` string arguments in order;
// the first failing step throws and ends the call (false).
bool enter_method(napi_env env, napi_callback_info info, std::size_t declared, MethodCall& call);

}  // namespace morvex::node
