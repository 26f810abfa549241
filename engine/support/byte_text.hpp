#pragma once

#include <cstdint>
#include <string>

namespace bw {

// A size in the words the page writes sizes in: decimal units, the unit chosen first, one
// decimal for KB and MB, two above ("0 B", "512 B", "1.5 MB", "1000.0 KB").
std::string byte_text(std::uint64_t bytes);

}  // namespace bw
