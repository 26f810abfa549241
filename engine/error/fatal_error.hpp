#pragma once

#include <string_view>

namespace bw {

// Ends the process at once with `message` on standard error. Used for internal failures after
// which shared state can no longer be trusted; nothing catches and resumes them.
[[noreturn]] void fatal_error(std::string_view message);

}  // namespace bw
