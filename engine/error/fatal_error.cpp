/*
 * Prints the message, flushes standard error so it survives abort, then aborts.
 */
#include "error/fatal_error.hpp"

#include <cstdio>
#include <cstdlib>

namespace bw {

void fatal_error(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace bw
