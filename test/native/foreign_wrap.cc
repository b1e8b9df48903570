// A second native module for the tests: its class `Foreign` wraps a native
// object of its own, as any other addon's classes do. An Analyser method called
// on such an object must refuse it, never use its pointer as an Analyser.
#include <node_api.h>

#include <cstdint>

namespace {

struct ForeignState {
  std::uint64_t words[8] = {0xdeadbeefdeadbeefULL, 1, 2, 3, 4, 5, 6, 7};
};

void finalize(napi_env, void* data, void*) { delete static_cast<ForeignState*>(data); }

napi_value construct(napi_env env, napi_callback_info info) {
  napi_value self = nullptr;
  if (napi_get_cb_info(env, info, nullptr, nullptr, &self, nullptr) != napi_ok) return nullptr;
  auto* state = new ForeignState;
  if (napi_wrap(env, self, state, finalize, nullptr, nullptr) != napi_ok) {
    delete state;
    napi_throw_error(env, nullptr, "wrap failed");
    return nullptr;
  }
  return self;
}

}  // namespace

NAPI_MODULE_INIT() {
  napi_value constructor = nullptr;
  if (napi_define_class(env, "Foreign", NAPI_AUTO_LENGTH, construct, nullptr, 0, nullptr, &constructor) != napi_ok ||
      napi_set_named_property(env, exports, "Foreign", constructor) != napi_ok) {
    return nullptr;
  }
  return exports;
}
