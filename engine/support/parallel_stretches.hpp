#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace bw {

// Calls `work(first, end)` on consecutive stretches of [0, count) that together cover it, each
// on a thread of its own when there are enough items for several (at least `per_thread` each,
// at most one thread a core), the first stretch on the calling thread; returns once every
// stretch is done. `work` must be safe to call on several threads at once.
template <typename Work>
void in_parallel_stretches(std::size_t count, std::size_t per_thread, const Work& work) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads =
      std::clamp<std::size_t>(count / std::max<std::size_t>(per_thread, 1), 1, cores);
  const std::size_t stretch = (count + threads - 1) / threads;
  std::vector<std::jthread> helpers;
  for (std::size_t t = 1; t < threads && t * stretch < count; ++t) {
    helpers.emplace_back(
        [&work, t, stretch, count] { work(t * stretch, std::min(count, (t + 1) * stretch)); });
  }
  work(0, std::min(count, stretch));
}

}  // namespace bw
