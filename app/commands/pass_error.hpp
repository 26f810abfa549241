#pragma once

#include <expected>
#include <utility>

namespace bw {

// The error of a failed step, handed on unchanged as the caller's own failure.
template <typename T, typename E>
std::unexpected<E> pass_error(std::expected<T, E>& failed) {
  return std::unexpected(std::move(failed.error()));
}

}  // namespace bw
