// The chunk objects of scanAsync, made on the JavaScript thread while the scan
// still runs, as scan() makes them between files: the Promise then settles soon
// after the last file instead of after one long task that makes them all. The
// scan's thread hands each finished file over; a thread-safe function wakes the
// JavaScript thread, which makes objects for a few milliseconds at a time and
// leaves a pause of the same length before the next wake, so the event loop
// keeps running beside the scan.
#pragma once

#include <node_api.h>

#include <cstdint>

#include "chunk_objects.h"
#include "core/chunk/chunk_stream.h"

namespace morvex::node {

class ScanObjects {
 public:
  ScanObjects() = default;
  // On the JavaScript thread. Files not made into objects yet are dropped.
  ~ScanObjects();
  ScanObjects(const ScanObjects&) = delete;
  ScanObjects& operator=(const ScanObjects&) = delete;

  // On the JavaScript thread, before the scan starts. False with an exception pending.
  bool start(napi_env env);

  // On the scan's thread: one finished file (or part of one), in the order the
  // scan hands them over.
  void add(core::chunker::ChunkStream::FileChunks&& file);

  // On the JavaScript thread once the scan is done: the objects of the files
  // still waiting, then the array of all of them, as scan() returns it.
  // nullptr with an exception pending on failure.
  napi_value finish(napi_env env);

 private:
  struct Shared;
  static void wake(napi_env env, napi_value, void* context, void*);
  static void finalize(napi_env, void* data, void*);
  // Makes the objects of the waiting files, until `until_ns` (0: all of them).
  void make_waiting(napi_env env, std::int64_t until_ns);

  napi_env env_ = nullptr;
  Shared* shared_ = nullptr;  // owned by the thread-safe function
  napi_ref store_ = nullptr;  // the objects made so far
  napi_ref failure_ = nullptr;  // what a failed object threw
  ChunkObjects objects_;
};

}  // namespace morvex::node
