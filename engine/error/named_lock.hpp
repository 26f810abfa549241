#pragma once

#include <mutex>
#include <string_view>
#include <system_error>

#include "error/fatal_error.hpp"

namespace bw {

// Takes `mutex` for the life of the returned guard. A lock that cannot be taken ends the
// process with the lock's name as the message.
template <class Mutex>
std::unique_lock<Mutex> lock_named(Mutex& mutex, std::string_view name) {
  try {
    return std::unique_lock<Mutex>(mutex);
  } catch (const std::system_error&) {
    fatal_error(name);
  }
}

}  // namespace bw
