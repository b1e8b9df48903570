// Bounds on one parse: the CPU time of the thread that runs it and the memory
// the parsing library holds for it, each a constant plus a multiple of the
// source's size. The library's allocator is ours: its blocks belong to the
// arena of the parse that made them (core/chunk/parse_heap.h), so a parse can
// be stopped even where the library calls no progress callback (the allocator
// jumps back out of the library) and every block it made is then freed at once.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/chunk/parse_heap.h"

namespace morvex::core::parse_limits {

struct Limits {
  // CPU time of the parsing thread, in seconds.
  double cpu_seconds = 0;
  // Bytes the parsing library holds for the parse at any moment.
  std::uint64_t memory_bytes = 0;
};

// The limits of a source of `bytes` bytes: 5 s plus 2 s per MB of CPU time (the
// slowest real files parse at over 1 MB/s), 64 MiB plus 64 times the size of
// memory (real files of a megabyte or more need at most about 45 times).
Limits for_source_size(std::size_t bytes);

// Why a parse was stopped: past its CPU time, past its memory, or with no memory left.
enum class Stop : unsigned char { kNone, kTime, kMemory, kNoMemory };

// The reason given for a parse stopped by `stop` under `limits`.
std::string describe(Stop stop, const Limits& limits);

// Makes ours the parsing library's allocator. Called by the parser before it
// makes anything; later calls do nothing. Blocks of the library must never be
// freed by plain free(), nor plain blocks handed to it.
void install_allocator();

// Makes `arena` the one the parsing library's blocks join on the calling
// thread, for the scope's life. With none current, blocks belong to no arena.
class ArenaScope {
 public:
  explicit ArenaScope(parse_heap::Arena& arena);
  ~ArenaScope();
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;

 private:
  parse_heap::Arena* previous_;
};

// Keeps one parse within `limits` on the calling thread. The limits are checked
// as the library allocates and whenever check() is called (from the parse's
// progress callback, which then ends the parse the library's own way).
class Guard {
 public:
  explicit Guard(const Limits& limits);
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  // Runs `body(context)`. False when the allocator jumped out of it past a
  // limit (or on memory exhausted): the library's objects the body worked on
  // are then in an unknown state and must be dropped whole (parse_heap::Arena::release_all).
  bool run(void (*body)(void* context), void* context);

  // Whether the parse has passed a limit; cheap enough for every progress callback.
  Stop check();
  // The limit passed, if any, by either way.
  Stop stopped() const { return stopped_; }
  const Limits& limits() const { return limits_; }

 private:
  friend struct Allocator;
  Stop check_time();

  Limits limits_;
  std::int64_t memory_start_ = 0;
  double cpu_deadline_ = 0;
  std::int64_t coarse_checked_ns_ = 0;
  unsigned allocations_ = 0;
  Stop stopped_ = Stop::kNone;
  std::jmp_buf jump_;
};

}  // namespace morvex::core::parse_limits
