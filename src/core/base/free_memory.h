// Handing memory the process has freed back to the system. The allocator keeps
// freed pages for reuse, so a process that once scanned a large tree would keep
// its peak resident size for good; after the large allocations of a scan are
// gone, this returns the free pages (on glibc; elsewhere it does nothing).
#pragma once

namespace morvex::core {

// Returns the allocator's free pages to the system. Takes a few milliseconds
// per hundred megabytes freed; the next allocation of those pages faults them
// in again, so it is meant for the end of a large piece of work, not inside it.
void release_free_memory();

}  // namespace morvex::core
