// The memory of the parsing library: one Arena per parse holds its parser's
// and its tree's blocks.
//
// Small blocks (most of a syntax tree: a node and its children, some tens of
// bytes) are cut from 2 MiB segments with an 8-byte header, and freed ones are
// kept on lists by size for the arena's next blocks. A segment whose arena is
// gone waits in a cache shared by every thread (up to 32 MiB; the rest is
// unmapped at once), so that the next file's tree reuses pages the last one
// touched instead of faulting in fresh ones; the scan empties the cache when it
// ends (release_cached_segments), so a long-lived process does not keep them. Large blocks come from malloc,
// linked to their arena. Either kind can be dropped all at once
// (Arena::release_all) after a parse stopped inside the library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/sanitizers.h"

namespace morvex::core::parse_heap {

// Under the address sanitizer every block comes from malloc, so that the
// sanitizer sees each one's bounds; segments are then never used.
inline constexpr bool kSegments = !kAddressSanitizer;

struct Segment;

// The header before every large block: its place in the ring of its arena (two
// null pointers when it belongs to none), then the tag every block ends its
// header with.
struct LargeHeader {
  LargeHeader* prev;
  LargeHeader* next;
  std::uint64_t size;  // the bytes asked for
  std::uint32_t payload;  // unused; keeps the tag last
  std::uint32_t tag;
};

// Blocks of one parse. Its blocks may be freed on any thread, but those of one
// arena by one thread at a time.
class Arena {
 public:
  Arena();
  // Gives its segments back to the cache. A block still held by then keeps
  // its segment, which is then never reused.
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // A block of `size` bytes, zero-filled when asked; null when memory is out.
  void* allocate(std::size_t size, bool zeroed);

  // Frees every block still held: after a parse stopped inside the library,
  // whose objects are then never touched again.
  void release_all();

 private:
  friend struct Blocks;
  void* allocate_small(std::size_t size);
  void* allocate_large(std::size_t size, bool zeroed);
  void give_back_segments();

  static constexpr std::size_t kClasses = 129;  // payloads of 8, 16, ... 1024 bytes
  void* free_[kClasses] = {};
  Segment* segments_ = nullptr;  // the newest first: blocks are cut from it
  std::size_t live_small_ = 0;
  LargeHeader ring_;
};

// A block with no arena (made while none is current on the thread).
void* allocate_plain(std::size_t size, bool zeroed);

// Resizes a block within its own arena, keeping its contents; null when memory
// is out (the block is then as it was).
void* reallocate(void* block, std::size_t size);

// Frees a block of any arena, or of none.
void release(void* block);

// The bytes a block takes, its header included.
std::size_t bytes_of(const void* block);

// Unmaps the segments no arena holds. Called when a scan ends.
void release_cached_segments();

// Bytes of segments mapped now, held by arenas or cached (for tests and benchmarks).
std::size_t mapped_segment_bytes();

}  // namespace morvex::core::parse_heap
