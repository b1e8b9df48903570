#include "core/chunk/parse_limits.h"

#include <algorithm>

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <tree_sitter/api.h>

namespace morvex::core::parse_limits {
namespace {

constexpr double kCpuSeconds = 5;
constexpr double kCpuSecondsPerByte = 2e-6;
constexpr std::uint64_t kMemoryBytes = std::uint64_t{64} << 20;
constexpr std::uint64_t kMemoryPerByte = 64;

// The thread's CPU clock costs a system call, so the allocator reads the cheap
// coarse clock every kAllocationsPerClock allocations and the CPU clock only
// once the coarse clock has moved kClockIntervalNs since the last reading.
constexpr unsigned kAllocationsPerClock = 64;
constexpr std::int64_t kClockIntervalNs = 10'000'000;

std::int64_t coarse_now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::int64_t bytes_of(const void* block) { return static_cast<std::int64_t>(parse_heap::bytes_of(block)); }

}  // namespace

// What the allocator keeps per thread: the arena new blocks join, the guard
// that checks them, and the bytes of the library's blocks allocated on the
// thread less those freed there.
struct ThreadState {
  parse_heap::Arena* arena = nullptr;
  Guard* guard = nullptr;
  std::int64_t bytes = 0;
};
// Read at every allocation and free of the parsing library. The initial-exec
// model makes each read a plain load from the thread pointer; in a library
// loaded at run time, as the addon is, the default model calls into the
// dynamic linker instead, which cost half a percent of a scan. The few bytes
// come from the room glibc's dynamic linker keeps for such libraries.
#if defined(__ELF__) && defined(__GLIBC__)
thread_local ThreadState t_state __attribute__((tls_model("initial-exec")));
#else
thread_local ThreadState t_state;
#endif

struct Allocator {
  static void* allocate(std::size_t size) { return make(size, false); }

  static void* allocate_zeroed(std::size_t count, std::size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return exhausted(SIZE_MAX);
    return make(count * size, true);
  }

  static void* reallocate(void* pointer, std::size_t size) {
    if (pointer == nullptr) return make(size, false);
    const std::int64_t old_bytes = bytes_of(pointer);
    void* block = parse_heap::reallocate(pointer, size);
    if (block == nullptr) return exhausted(size);  // the old block is as it was
    ThreadState& t = t_state;
    t.bytes += bytes_of(block) - old_bytes;
    after_allocation(t);
    return block;
  }

  static void release(void* pointer) {
    if (pointer == nullptr) return;
    t_state.bytes -= bytes_of(pointer);
    parse_heap::release(pointer);
  }

  static void* make(std::size_t size, bool zeroed) {
    // A request for no bytes gets a small block, as the C library gives one: a
    // grammar's scanner has been seen to ask calloc(0, sizeof its state) and
    // then use the state (tree-sitter-swift 0.7.1), which a block of no bytes
    // would let it write past.
    constexpr std::size_t kLeastBlock = 16;
    size = std::max(size, kLeastBlock);
    ThreadState& t = t_state;
    void* block = t.arena != nullptr ? t.arena->allocate(size, zeroed) : parse_heap::allocate_plain(size, zeroed);
    if (block == nullptr) return exhausted(size);
    t.bytes += bytes_of(block);
    after_allocation(t);
    return block;
  }

  // Checks the guard's limits after a block was added; jumps out of the parse past one.
  static void after_allocation(ThreadState& t) {
    Guard* guard = t.guard;
    if (guard == nullptr) return;
    if (t.bytes - guard->memory_start_ > static_cast<std::int64_t>(guard->limits_.memory_bytes)) {
      jump(guard, Stop::kMemory);
    }
    if (++guard->allocations_ % kAllocationsPerClock == 0 && guard->check_time() != Stop::kNone) {
      jump(guard, Stop::kTime);
    }
  }

  // The library cannot handle a failed allocation: inside a guarded parse the
  // parse is dropped, anywhere else the process ends, as the library would.
  static void* exhausted(std::size_t size) {
    if (t_state.guard != nullptr) jump(t_state.guard, Stop::kNoMemory);
    std::fprintf(stderr, "tree-sitter failed to allocate %zu bytes\n", size);
    std::abort();
  }

  [[noreturn]] static void jump(Guard* guard, Stop why) {
    guard->stopped_ = why;
    t_state.guard = nullptr;
    std::longjmp(guard->jump_, 1);
  }
};

Limits for_source_size(std::size_t bytes) {
  return Limits{.cpu_seconds = kCpuSeconds + kCpuSecondsPerByte * static_cast<double>(bytes),
                .memory_bytes = kMemoryBytes + kMemoryPerByte * bytes};
}

std::string describe(Stop stop, const Limits& limits) {
  switch (stop) {
    case Stop::kTime: {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.1f", limits.cpu_seconds);
      return std::string("parsing took more than ") + seconds + " s of CPU time (5 s plus 2 s per MB)";
    }
    case Stop::kMemory:
      return "parsing needed more than " + std::to_string(limits.memory_bytes) +
             " bytes of memory (64 MiB plus 64 times the file's size)";
    case Stop::kNoMemory: return "parsing ran out of memory";
    case Stop::kNone: break;
  }
  return {};
}

void install_allocator() {
  static const bool installed = [] {
    ts_set_allocator(&Allocator::allocate, &Allocator::allocate_zeroed, &Allocator::reallocate, &Allocator::release);
    return true;
  }();
  (void)installed;
}

ArenaScope::ArenaScope(parse_heap::Arena& arena) : previous_(t_state.arena) { t_state.arena = &arena; }

ArenaScope::~ArenaScope() { t_state.arena = previous_; }

Guard::Guard(const Limits& limits) : limits_(limits) {}

bool Guard::run(void (*body)(void* context), void* context) {
  memory_start_ = t_state.bytes;
  cpu_deadline_ = thread_cpu_seconds() + limits_.cpu_seconds;
  coarse_checked_ns_ = coarse_now_ns();
  allocations_ = 0;
  stopped_ = Stop::kNone;
  // Only the library's frames (C, nothing to unwind) lie between here and a jump.
  if (setjmp(jump_) != 0) return false;
  t_state.guard = this;
  body(context);
  t_state.guard = nullptr;
  return true;
}

Stop Guard::check() {
  if (stopped_ != Stop::kNone) return stopped_;
  if (t_state.bytes - memory_start_ > static_cast<std::int64_t>(limits_.memory_bytes)) {
    stopped_ = Stop::kMemory;
  } else {
    stopped_ = check_time();
  }
  return stopped_;
}

Stop Guard::check_time() {
  const std::int64_t now = coarse_now_ns();
  if (now - coarse_checked_ns_ < kClockIntervalNs) return Stop::kNone;
  coarse_checked_ns_ = now;
  return thread_cpu_seconds() > cpu_deadline_ ? Stop::kTime : Stop::kNone;
}

}  // namespace morvex::core::parse_limits
