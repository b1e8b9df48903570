#include "live_handle.h"

namespace morvex::node::live_handle_detail {
namespace {

using Share = std::shared_ptr<Cell>;

void drop_share(napi_env, void* data, void*) { delete static_cast<Share*>(data); }

}  // namespace

napi_status make_function(napi_env env, const char* name, napi_callback callback, const std::shared_ptr<Cell>& cell,
                          napi_value* result) {
  auto share = std::make_unique<Share>(cell);
  napi_value function = nullptr;
  napi_status status = napi_create_function(env, name, NAPI_AUTO_LENGTH, callback, share.get(), &function);
  if (status != napi_ok) return status;
  // Without its finalizer the function is not handed out, so nothing can
  // reach the share when it goes with this frame.
  status = napi_add_finalizer(env, function, share.get(), drop_share, nullptr, nullptr);
  if (status != napi_ok) return status;
  share.release();
  *result = function;
  return napi_ok;
}

void* target_of(napi_env env, napi_callback_info info) {
  void* data = nullptr;
  if (napi_get_cb_info(env, info, nullptr, nullptr, nullptr, &data) != napi_ok || data == nullptr) return nullptr;
  return static_cast<Share*>(data)->get()->target;
}

}  // namespace morvex::node::live_handle_detail
