#include "scan_objects.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <utility>

#include "async_call.h"
#include "napi_frame.h"
#include "stages.h"

namespace morvex::node {
namespace {

using FileChunks = core::chunker::ChunkStream::FileChunks;

// How long the JavaScript thread makes objects at one wake, and the pause
// after it before the next wake.
constexpr std::int64_t kSliceNs = std::chrono::nanoseconds(std::chrono::milliseconds(4)).count();
constexpr std::int64_t kPauseNs = kSliceNs;

}  // namespace

// What the scan's thread and the JavaScript thread share. It lives until the
// thread-safe function is finalized, which may be after its ScanObjects is gone.
struct ScanObjects::Shared {
  std::mutex mutex;
  std::deque<FileChunks> waiting;  // handed over, no objects made yet
  bool wake_queued = false;
  std::int64_t pause_until = 0;
  napi_threadsafe_function wakes = nullptr;
  ScanObjects* owner = nullptr;  // null once it is gone (read and written on the JavaScript thread)
};

bool ScanObjects::start(napi_env env) {
  env_ = env;
  napi_value store, name;
  if (napi_create_array(env, &store) != napi_ok || napi_create_reference(env, store, 1, &store_) != napi_ok ||
      napi_create_string_utf8(env, "morvex", NAPI_AUTO_LENGTH, &name) != napi_ok) {
    throw_error(env, kGenericFailure, "Failed to start the call");
    return false;
  }
  auto* shared = new Shared;
  shared->owner = this;
  if (napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, shared, finalize, shared, wake,
                                      &shared->wakes) != napi_ok) {
    delete shared;
    throw_error(env, kGenericFailure, "Failed to start the call");
    return false;
  }
  shared_ = shared;
  return true;
}

ScanObjects::~ScanObjects() {
  if (shared_ != nullptr) {
    shared_->owner = nullptr;
    // Wakes still queued are dropped; the finalizer frees what they shared.
    napi_release_threadsafe_function(shared_->wakes, napi_tsfn_abort);
  }
  if (store_ != nullptr) napi_delete_reference(env_, store_);
  if (failure_ != nullptr) napi_delete_reference(env_, failure_);
}

void ScanObjects::finalize(napi_env, void* data, void*) { delete static_cast<Shared*>(data); }

void ScanObjects::add(FileChunks&& file) {
  bool wake_now = false;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->waiting.push_back(std::move(file));
    if (!shared_->wake_queued && now_ns() >= shared_->pause_until) {
      shared_->wake_queued = true;
      wake_now = true;
    }
  }
  // Should the wake not be queued, the files wait for finish().
  if (wake_now) napi_call_threadsafe_function(shared_->wakes, nullptr, napi_tsfn_nonblocking);
}

void ScanObjects::wake(napi_env env, napi_value, void* context, void*) {
  if (env == nullptr) return;  // the function is being torn down
  auto* shared = static_cast<Shared*>(context);
  if (shared->owner == nullptr) return;
  HandleScope scope(env);
  shared->owner->make_waiting(env, now_ns() + kSliceNs);
}

void ScanObjects::make_waiting(napi_env env, std::int64_t until_ns) {
  // After a failure the rest is only released: the call rejects with it.
  bool making = failure_ == nullptr && objects_.enter(env, reference_value(env, store_));
  for (;;) {
    FileChunks file;
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      if (shared_->waiting.empty()) break;
      file = std::move(shared_->waiting.front());
      shared_->waiting.pop_front();
    }
    if (making && !objects_.add_file(file)) making = false;
    if (until_ns != 0 && now_ns() >= until_ns) break;
  }
  // What failed is thrown again by finish(); nothing is left pending on a wake.
  if (failure_ == nullptr) {
    bool pending = false;
    napi_value exception;
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending &&
        napi_get_and_clear_last_exception(env, &exception) == napi_ok) {
      napi_create_reference(env, exception, 1, &failure_);
    }
  }
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->wake_queued = false;
  shared_->pause_until = now_ns() + kPauseNs;
}

napi_value ScanObjects::finish(napi_env env) {
  make_waiting(env, 0);
  if (failure_ != nullptr) {
    napi_throw(env, reference_value(env, failure_));
    return nullptr;
  }
  // The waiting files were made in this scope, so the shared values are still good.
  return objects_.array();
}

}  // namespace morvex::node
