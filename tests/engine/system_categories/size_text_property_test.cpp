// Randomised checks of the engine-output parsers: many generated inputs, a fixed seed, so a
// failure repeats. BW_FUZZ_INPUTS raises the number of inputs for a longer run by hand.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "support/utf8_text.hpp"
#include "system_categories/docker_df.hpp"

namespace bw {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t inputs_per_test(std::uint64_t fallback) {
  const char* text = std::getenv("BW_FUZZ_INPUTS");
  if (text == nullptr) return fallback;
  return std::strtoull(text, nullptr, 10);
}

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  std::uint64_t below(std::uint64_t n) { return rng_() % n; }
  bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }

  std::string digits(std::uint64_t max_count) {
    std::string out;
    const std::uint64_t count = below(max_count + 1);
    for (std::uint64_t i = 0; i < count; ++i) out += static_cast<char>('0' + below(10));
    return out;
  }

  std::string random_case(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z' && chance(50)) c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }

  // A number the size parser must accept: plain decimals of every length and exponent, and
  // the special values.
  std::string number() {
    if (chance(5)) {
      static constexpr std::string_view kSpecial[] = {"inf", "infinity", "nan"};
      std::string special = chance(30) ? "-" : "";
      special += random_case(kSpecial[below(3)]);
      return special;
    }
    std::string out;
    if (chance(15)) out += chance(50) ? "+" : "-";
    std::string int_part = digits(chance(10) ? 400 : 25);
    std::string frac_part;
    const bool point = chance(50);
    if (point) frac_part = digits(chance(10) ? 400 : 12);
    // Not `= "0"`: gcc 12 warns falsely (-Wrestrict) about that assignment at -O3.
    if (int_part.empty() && frac_part.empty()) int_part.push_back('0');
    out += int_part;
    if (point) {
      out += '.';
      out += frac_part;
    }
    if (chance(30)) {
      out += chance(50) ? "e" : "E";
      if (chance(50)) out += chance(50) ? "+" : "-";
      out += std::to_string(below(chance(10) ? 100000 : 700));
    }
    return out;
  }

  std::string raw_bytes(std::uint64_t max_length) {
    static constexpr std::string_view kPieces[] = {
        " ",   "\t", "\n", "\u00a0", "\u2003", "\u3000", "\xff",  "\xc2", "\xe2\x80",
        "e",   "E",  ".",  "+",      "-",      "b",      "kb",    "GiB",  "nan",
        "inf", "(",  "%",  ")",      "0",      "9",      "1e309",
    };
    std::string out;
    const std::uint64_t length = below(max_length + 1);
    for (std::uint64_t i = 0; i < length; ++i) {
      if (chance(40)) {
        out += kPieces[below(std::size(kPieces))];
      } else {
        out += static_cast<char>(below(256));
      }
    }
    return out;
  }

 private:
  std::mt19937_64 rng_;
};

struct Unit {
  std::string_view suffix;
  double factor;
};

constexpr Unit kUnits[] = {
    {"", 1.0},    {"b", 1.0},
    {"kb", 1e3},  {"kib", 1024.0},
    {"mb", 1e6},  {"mib", 1048576.0},
    {"gb", 1e9},  {"gib", 1073741824.0},
    {"tb", 1e12}, {"tib", 1099511627776.0},
};

// What the amount must be, worked out independently: the C library's own reading of the
// number (the tests never change the locale), scaled and clamped.
std::uint64_t expected_bytes(const std::string& number, double factor) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  EXPECT_EQ(*end, '\0') << number;
  const double scaled = value * factor;
  if (std::isnan(scaled) || scaled <= 0) return 0;
  if (scaled >= 18446744073709551616.0) return kMax;
  return static_cast<std::uint64_t>(scaled);
}

TEST(DockerSizeTextProperty, GeneratedSizesMatchTheirValueAndSaturate) {
  Generator gen(0x5eed'0001);
  const std::uint64_t count = inputs_per_test(150'000);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string number = gen.number();
    const Unit& unit = kUnits[gen.below(std::size(kUnits))];
    std::string text = gen.chance(20) ? " \t" : "";
    text += number + gen.random_case(unit.suffix);
    if (gen.chance(50)) text += gen.chance(50) ? " (45%)" : "\u00a0junk 12GB";
    const std::uint64_t expected = expected_bytes(number, unit.factor);
    ASSERT_EQ(parse_docker_size_text(text), expected) << '"' << text << '"';
  }
}

std::string ascii_upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Any text is read as its first word alone, whatever the case of its letters, and a text
// without a digit and without "inf" stands for no bytes.
TEST(DockerSizeTextProperty, AnyTextIsReadAsItsFirstWordWhateverTheCase) {
  Generator gen(0x5eed'0002);
  const std::uint64_t count = inputs_per_test(150'000);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string text = gen.raw_bytes(24);
    const std::uint64_t bytes = parse_docker_size_text(text);
    ASSERT_EQ(parse_docker_size_text(ascii_upper(text)), bytes) << '"' << text << '"';
    const std::string lossy = lossy_utf8(text);
    if (!trim_space(lossy).empty() && !std::isspace(static_cast<unsigned char>(text.back()))) {
      // Built by appending: optimised builds see a false overlap in a chain of "+".
      std::string longer = text;
      longer += " 9GB ";
      longer += gen.raw_bytes(8);
      ASSERT_EQ(parse_docker_size_text(longer), bytes) << '"' << text << '"';
    }
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool may_hold_number = lower.find_first_of("0123456789") != std::string::npos ||
                                 lower.find("inf") != std::string::npos;
    if (!may_hold_number) {
      ASSERT_EQ(bytes, 0u) << '"' << text << '"';
    }
  }
}

TEST(DockerDfOutputProperty, AnyOutputIsReadWithoutFailing) {
  Generator gen(0x5eed'0003);
  const std::uint64_t count = inputs_per_test(150'000) / 10;
  static constexpr std::string_view kTypes[] = {"Images",        "Containers", "Build Cache",
                                                "Local Volumes", "images",     ""};
  for (std::uint64_t i = 0; i < count; ++i) {
    std::string output;
    const std::uint64_t lines = gen.below(6);
    std::uint64_t expected_images = 0;
    bool saw_images = false;
    for (std::uint64_t l = 0; l < lines; ++l) {
      if (gen.chance(50)) {
        output += gen.raw_bytes(40);
      } else {
        const std::string_view type = kTypes[gen.below(std::size(kTypes))];
        const std::string number = gen.number();
        output += "{\"Type\":\"" + std::string(type) + "\",\"Reclaimable\":\"" + number + "GB\"}";
        if (type == "Images") {
          expected_images = expected_bytes(number, 1e9);
          saw_images = true;
        }
      }
      output += gen.chance(20) ? "\r\n" : "\n";
    }
    const DockerReclaimable parsed = parse_docker_df_output(output);
    // Garbage lines may happen to be JSON objects of their own, but random bytes almost never
    // spell a whole "Images" object, so the last generated one decides.
    if (saw_images) {
      EXPECT_EQ(parsed.images, expected_images);
    }
  }
}

}  // namespace
}  // namespace bw
