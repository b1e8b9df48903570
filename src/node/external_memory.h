// Native memory that an object of the module holds, told to the engine: its
// collector sees only the small JavaScript object, and would otherwise let
// thousands of megabytes behind dropped objects wait for a collection that
// the JavaScript heap alone never asks for.
#pragma once

#include <node_api.h>

#include <cstdint>

namespace morvex::node {

// Tells the engine of `bytes` while it lives and gives them back when it is
// released or destroyed, on the JavaScript thread of `env` (a finalizer's
// included).
class ReportedMemory {
 public:
  ReportedMemory() = default;
  ReportedMemory(napi_env env, std::int64_t bytes);
  ReportedMemory(ReportedMemory&& other) noexcept { *this = static_cast<ReportedMemory&&>(other); }
  ReportedMemory& operator=(ReportedMemory&& other) noexcept;
  ReportedMemory(const ReportedMemory&) = delete;
  ReportedMemory& operator=(const ReportedMemory&) = delete;
  ~ReportedMemory() { release(); }

  // Gives the bytes back now.
  void release();

 private:
  napi_env env_ = nullptr;
  std::int64_t bytes_ = 0;
};

}  // namespace morvex::node
