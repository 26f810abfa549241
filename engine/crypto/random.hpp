#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace bw {

// Fills `out` from the system's cryptographic random source. A source that fails ends the
// process: ids and tokens must never be guessable.
void random_bytes(std::span<std::uint8_t> out);

// A random version-4 UUID as 36 characters: lower-case hexadecimal in groups of 8-4-4-4-12
// joined by "-".
std::string uuid_v4();

}  // namespace bw
