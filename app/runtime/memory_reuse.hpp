#pragma once

namespace bw {

// Keeps memory freed after a large call (a page of items, the copies of a selection) for the
// next one instead of handing it back to the system straight away: on a large catalog, giving
// it back and faulting it in again costs several times more than the copies themselves. The
// process keeps at most a few hundred MiB of such memory, in two heaps shared by all threads.
// Call once, before any thread starts.
void keep_freed_memory_for_reuse();

// Hands the memory freed so far back to the system, from every heap. Called when a scan or a
// clean has ended, so that what a job used does not stay with the process until the next one.
void give_back_freed_memory();

}  // namespace bw
