// Large output buffers. A buffer of tens of megabytes is written once, right
// after it is reserved, so its first-write page faults can cost more than the
// writing itself; asking the kernel for huge pages turns thousands of faults
// into a few. Only advice: where it is not available nothing changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace morvex::core {

// Advises huge pages for the whole 2 MiB pages inside [data, data + bytes).
inline void advise_huge_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// Reserves `bytes` in `out`, with huge pages when the buffer is large enough to
// hold some.
inline void reserve_output(std::string& out, std::size_t bytes) {
  out.reserve(bytes);
  if (out.capacity() >= (std::size_t{4} << 20)) advise_huge_pages(out.data(), out.capacity());
}

// Reserves a document's buffer at twice its estimated size: the room behind
// the text holds its UTF-16 form, so that the binding hands a text that is not
// ASCII to JavaScript by widening it in place rather than into a second buffer
// as large. Pages never written cost nothing: a caller that keeps the UTF-8
// text pays only address space. Where the system refuses that much address
// space, the estimate alone is reserved (the binding then widens into a buffer
// of its own, or lets the engine decode the text).
inline void reserve_document(std::string& out, std::size_t estimate) {
  try {
    reserve_output(out, 2 * estimate);
  } catch (const std::bad_alloc&) {
    reserve_output(out, estimate);
  }
}

}  // namespace morvex::core
