#include "external_memory.h"

namespace morvex::node {
namespace {

void adjust(napi_env env, std::int64_t change) {
  std::int64_t total = 0;
  napi_adjust_external_memory(env, change, &total);
}

}  // namespace

ReportedMemory::ReportedMemory(napi_env env, std::int64_t bytes) : env_(env), bytes_(bytes > 0 ? bytes : 0) {
  if (bytes_ > 0) adjust(env_, bytes_);
}

ReportedMemory& ReportedMemory::operator=(ReportedMemory&& other) noexcept {
  if (this != &other) {
    release();
    env_ = other.env_;
    bytes_ = other.bytes_;
    other.bytes_ = 0;
  }
  return *this;
}

void ReportedMemory::release() {
  if (bytes_ > 0) adjust(env_, -bytes_);
  bytes_ = 0;
}

}  // namespace morvex::node
