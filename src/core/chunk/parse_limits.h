// Bounds on one parse: the CPU time of the thread that runs it and the memory
// the parsing library holds for it, each a constant plus a multiple of the
// source's size. The library's allocator is ours: every block carries a small
// header that links it to the parse that made it, so a parse can be stopped
// even where the library calls no progress callback (the allocator jumps back
// out of the library) and every block it made is then freed at once.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string>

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

// The header before every block of the parsing library: its place in the list
// of its arena, or two null pointers when it belongs to none.
struct alignas(16) Block {
  Block* prev;
  Block* next;
};

// The blocks the parsing library allocates on one thread while the arena is
// current there: one parse, its parser and its tree. Blocks may be freed on any
// thread, but the blocks of one arena by one thread at a time.
class Arena {
 public:
  Arena();
  // Blocks still held stay allocated, no longer linked to the arena.
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Frees every block still held: after a parse stopped inside the library,
  // whose objects are then never touched again.
  void release_all();

  // Makes `arena` current on the calling thread for the scope's life.
  class Scope {
   public:
    explicit Scope(Arena& arena);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Arena* previous_;
  };

 private:
  friend struct Allocator;
  // The list is a ring through this node.
  Block head_;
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
  // are then in an unknown state and must be dropped whole (Arena::release_all).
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
