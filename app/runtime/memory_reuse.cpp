#include "runtime/memory_reuse.hpp"

#include <malloc.h>

namespace bw {

namespace {

constexpr int kKeptFreeBytes = 256 << 20;  // free memory at the top of a heap kept, at most
constexpr int kGrowthPadBytes = 64 << 20;  // extra asked for each time a heap grows
// Blocks below this come from the heaps, so a large list freed is kept like the rest (mapped
// blocks go back to the system when freed); the allocator's own upper bound.
constexpr int kLargestHeapBlock = 32 << 20;
// Each thread would otherwise get a heap of its own, up to eight per core, and the memory freed
// in each stays there: dozens of pool threads over weeks kept several times what the work needs.
constexpr int kHeapArenas = 2;

}  // namespace

void keep_freed_memory_for_reuse() {
  ::mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
  ::mallopt(M_TOP_PAD, kGrowthPadBytes);
  ::mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  ::mallopt(M_ARENA_MAX, kHeapArenas);
}

void give_back_freed_memory() { ::malloc_trim(0); }

}  // namespace bw
