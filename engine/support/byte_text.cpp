#include "support/byte_text.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>

namespace bw {

std::string byte_text(std::uint64_t bytes) {
  constexpr std::array<const char*, 5> kUnits{"B", "KB", "MB", "GB", "TB"};
  constexpr std::array<int, 5> kDecimals{0, 1, 1, 2, 2};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1000 && unit + 1 < kUnits.size()) {
    value /= 1000;
    ++unit;
  }
  // Halves round up, as the page's own figures do.
  const double scale = std::pow(10.0, kDecimals[unit]);
  const double rounded = std::floor(value * scale + 0.5) / scale;
  return fmt::format("{:.{}f} {}", rounded, kDecimals[unit], kUnits[unit]);
}

}  // namespace bw
