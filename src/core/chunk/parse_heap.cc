#include "core/chunk/parse_heap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace morvex::core::parse_heap {

// The first bytes of every segment (it is aligned to its size, so a block
// finds its segment by masking its address).
struct Segment {
  Arena* owner;  // null once its arena is gone with blocks still in it
  Segment* next;
  char* bump;  // where the next new block is cut
  char* end;
};

namespace {

constexpr std::size_t kSegmentBytes = std::size_t{2} << 20;
constexpr std::size_t kFirstBlock = 64;  // after the Segment, a multiple of 8
constexpr std::size_t kLargestSmall = 1024;

constexpr std::uint32_t kSmallTag = 0x6c6d7331;
constexpr std::uint32_t kLargeTag = 0x67726c31;

// The header before every small block.
struct SmallHeader {
  std::uint32_t payload;  // bytes of the block after the header, a multiple of 8
  std::uint32_t tag;
};
static_assert(sizeof(SmallHeader) == 8);
static_assert(sizeof(LargeHeader) % 16 == 0);
static_assert(sizeof(Segment) <= kFirstBlock);

std::uint32_t tag_of(const void* block) { return static_cast<const std::uint32_t*>(block)[-1]; }
SmallHeader* small_header(void* block) { return static_cast<SmallHeader*>(block) - 1; }
LargeHeader* large_header(void* block) { return static_cast<LargeHeader*>(block) - 1; }
Segment* segment_of(void* block) {
  return reinterpret_cast<Segment*>(reinterpret_cast<std::uintptr_t>(block) & ~(kSegmentBytes - 1));
}

[[noreturn]] void not_ours(const void* block) {
  std::fprintf(stderr, "parse heap: %p is not a block of the parsing library\n", block);
  std::abort();
}

// Segments no arena holds, linked through Segment::next: at most enough for the
// trees of ordinary files on every worker. Past that, a large file's tree would
// keep its peak mapped while the rest of the scan adds up its chunks.
constexpr std::size_t kMostCached = 16;
std::mutex g_cache_mutex;
Segment* g_cache = nullptr;
std::size_t g_cached = 0;
std::atomic<std::size_t> g_mapped{0};

// A fresh segment, aligned to its size (mapped twice as large, then trimmed),
// asking for huge pages so that it faults in at once.
Segment* map_segment() {
  void* wide = mmap(nullptr, 2 * kSegmentBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (wide == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(wide);
  const std::uintptr_t aligned = (start + kSegmentBytes - 1) & ~(kSegmentBytes - 1);
  if (aligned > start) munmap(wide, aligned - start);
  const std::uintptr_t tail = start + 2 * kSegmentBytes - (aligned + kSegmentBytes);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + kSegmentBytes), tail);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(aligned), kSegmentBytes, MADV_HUGEPAGE);
#endif
  g_mapped.fetch_add(kSegmentBytes, std::memory_order_relaxed);
  return reinterpret_cast<Segment*>(aligned);
}

// Unmaps a list of segments linked through Segment::next.
void unmap(Segment* list) {
  while (list != nullptr) {
    Segment* next = list->next;
    munmap(list, kSegmentBytes);
    g_mapped.fetch_sub(kSegmentBytes, std::memory_order_relaxed);
    list = next;
  }
}

Segment* take_segment() {
  {
    std::lock_guard<std::mutex> lock(g_cache_mutex);
    if (g_cache != nullptr) {
      Segment* segment = g_cache;
      g_cache = segment->next;
      --g_cached;
      return segment;
    }
  }
  return map_segment();
}

void* plain_large(std::size_t size, bool zeroed, LargeHeader* ring) {
  if (size > SIZE_MAX - sizeof(LargeHeader)) return nullptr;
  void* memory = zeroed ? std::calloc(1, sizeof(LargeHeader) + size) : std::malloc(sizeof(LargeHeader) + size);
  if (memory == nullptr) return nullptr;
  auto* header = static_cast<LargeHeader*>(memory);
  header->tag = kLargeTag;
  header->size = size;
  if (ring != nullptr) {
    header->prev = ring;
    header->next = ring->next;
    ring->next->prev = header;
    ring->next = header;
  } else {
    header->prev = nullptr;
    header->next = nullptr;
  }
  return header + 1;
}

// Bytes of payload a small block of `size` bytes gets, or 0 when it is not small.
std::size_t small_payload(std::size_t size) {
  if (size > kLargestSmall) return 0;
  return size <= 8 ? 8 : (size + 7) & ~std::size_t{7};
}

}  // namespace

// What reaches into an arena from a block alone.
struct Blocks {
  static void release_small(void* block) {
    Arena* owner = segment_of(block)->owner;
    if (owner == nullptr) return;  // its arena is gone: the segment is never reused
    const std::size_t payload_class = small_header(block)->payload / 8;
    *static_cast<void**>(block) = owner->free_[payload_class];
    owner->free_[payload_class] = block;
    --owner->live_small_;
  }

  static Arena* owner_of_small(void* block) { return segment_of(block)->owner; }
};

Arena::Arena() : ring_{&ring_, &ring_, 0, 0, 0} {}

Arena::~Arena() {
  if (live_small_ == 0) {
    give_back_segments();
  } else {
    for (Segment* segment = segments_; segment != nullptr; segment = segment->next) segment->owner = nullptr;
  }
  // Large blocks still held stay allocated, no longer linked to the arena.
  for (LargeHeader* header = ring_.next; header != &ring_;) {
    LargeHeader* next = header->next;
    header->prev = nullptr;
    header->next = nullptr;
    header = next;
  }
}

void* Arena::allocate(std::size_t size, bool zeroed) {
  if (!kSegments || small_payload(size) == 0) return allocate_large(size, zeroed);
  void* block = allocate_small(size);
  if (block != nullptr && zeroed) std::memset(block, 0, size);
  return block;
}

void* Arena::allocate_small(std::size_t size) {
  const std::size_t payload = small_payload(size);
  void*& free_list = free_[payload / 8];
  if (free_list != nullptr) {
    void* block = free_list;
    free_list = *static_cast<void**>(block);
    ++live_small_;
    return block;
  }
  const std::size_t bytes = sizeof(SmallHeader) + payload;
  Segment* segment = segments_;
  if (segment == nullptr || segment->end - segment->bump < static_cast<std::ptrdiff_t>(bytes)) {
    segment = take_segment();
    if (segment == nullptr) return nullptr;
    segment->owner = this;
    segment->next = segments_;
    segment->bump = reinterpret_cast<char*>(segment) + kFirstBlock;
    segment->end = reinterpret_cast<char*>(segment) + kSegmentBytes;
    segments_ = segment;
  }
  auto* header = reinterpret_cast<SmallHeader*>(segment->bump);
  segment->bump += bytes;
  header->payload = static_cast<std::uint32_t>(payload);
  header->tag = kSmallTag;
  ++live_small_;
  return header + 1;
}

void* Arena::allocate_large(std::size_t size, bool zeroed) { return plain_large(size, zeroed, &ring_); }

void Arena::give_back_segments() {
  Segment* unmapped = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_cache_mutex);
    while (segments_ != nullptr) {
      Segment* segment = segments_;
      segments_ = segment->next;
      segment->owner = nullptr;
      Segment*& list = g_cached < kMostCached ? g_cache : unmapped;
      if (&list == &g_cache) ++g_cached;
      segment->next = list;
      list = segment;
    }
  }
  unmap(unmapped);
}

void Arena::release_all() {
  for (LargeHeader* header = ring_.next; header != &ring_;) {
    LargeHeader* next = header->next;
    std::free(header);
    header = next;
  }
  ring_.prev = &ring_;
  ring_.next = &ring_;
  for (void*& list : free_) list = nullptr;
  live_small_ = 0;
  give_back_segments();
}

void* allocate_plain(std::size_t size, bool zeroed) { return plain_large(size, zeroed, nullptr); }

void* reallocate(void* block, std::size_t size) {
  switch (tag_of(block)) {
    case kSmallTag: {
      const std::size_t payload = small_header(block)->payload;
      if (size <= payload) return block;
      Arena* owner = Blocks::owner_of_small(block);
      void* moved = owner != nullptr ? owner->allocate(size, false) : allocate_plain(size, false);
      if (moved == nullptr) return nullptr;
      std::memcpy(moved, block, payload);
      Blocks::release_small(block);
      return moved;
    }
    case kLargeTag: {
      if (size > SIZE_MAX - sizeof(LargeHeader)) return nullptr;
      auto* header = static_cast<LargeHeader*>(std::realloc(large_header(block), sizeof(LargeHeader) + size));
      if (header == nullptr) return nullptr;  // the old block is as it was
      header->size = size;
      if (header->prev != nullptr) {
        header->prev->next = header;
        header->next->prev = header;
      }
      return header + 1;
    }
    default: not_ours(block);
  }
}

void release(void* block) {
  switch (tag_of(block)) {
    case kSmallTag: Blocks::release_small(block); return;
    case kLargeTag: {
      LargeHeader* header = large_header(block);
      if (header->prev != nullptr) {
        header->prev->next = header->next;
        header->next->prev = header->prev;
      }
      std::free(header);
      return;
    }
    default: not_ours(block);
  }
}

std::size_t bytes_of(const void* block) {
  void* mutable_block = const_cast<void*>(block);
  if (tag_of(block) == kSmallTag) return sizeof(SmallHeader) + small_header(mutable_block)->payload;
  const LargeHeader* header = large_header(mutable_block);
  // Without segments (under the address sanitizer) a block that would be
  // small counts as it would in a segment, so that a parse's memory bound
  // holds alike in every build.
  if (!kSegments && small_payload(header->size) != 0) return sizeof(SmallHeader) + small_payload(header->size);
  return malloc_usable_size(const_cast<LargeHeader*>(header));
}

void release_cached_segments() {
  Segment* list = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_cache_mutex);
    list = g_cache;
    g_cache = nullptr;
    g_cached = 0;
  }
  unmap(list);
}

std::size_t mapped_segment_bytes() { return g_mapped.load(std::memory_order_relaxed); }

}  // namespace morvex::core::parse_heap
