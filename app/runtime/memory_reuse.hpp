#pragma once

namespace bw {

// Keeps memory freed after a large call (a page of items, the copies of a selection) for the
// next one instead of handing it back to the system straight away: on a large catalog, giving
// it back and faulting it in again costs several times more than the copies themselves. The
// process keeps at most a few hundred MiB of such memory. Call once, before any thread starts.
void keep_freed_memory_for_reuse();

}  // namespace bw
