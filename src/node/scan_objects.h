// The chunk objects of scanAsync. The scan's thread leaves each finished file
// in a queue and the engine is left alone while the workers run; once the scan
// is done, the JavaScript thread makes the objects a few milliseconds at a time
// (AsyncWork::convert), the event loop running between the slices, and gathers
// them in file order as scan() returns them.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <deque>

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

  // On the scan's thread: one finished file (or part of one), in the order the
  // scan hands them over.
  void add(core::chunker::ChunkStream::FileChunks&& file);

  // On the JavaScript thread once the scan is done: makes the objects of the
  // waiting files until the steady clock (now_ns()) passes `until_ns`. True once
  // none waits. A failure is kept for finish() to throw; the files after it
  // are only released.
  bool make(napi_env env, std::int64_t until_ns);

  // On the JavaScript thread once make() gave true: the array of all the
  // objects, as scan() returns it. nullptr with an exception pending on failure.
  napi_value finish(napi_env env);

 private:
  void put_in_file_order();
  void cut_large_parts();

  std::deque<core::chunker::ChunkStream::FileChunks> waiting_;  // handed over, no objects made yet
  napi_env env_ = nullptr;
  napi_ref store_ = nullptr;  // the objects made so far
  napi_ref failure_ = nullptr;  // what a failed object threw
  ChunkObjects objects_;
};

}  // namespace morvex::node
