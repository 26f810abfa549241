#include <sys/stat.h>

#include <charconv>
#include <thread>

#include "process/child_process.hpp"
#include "sizing/sizing.hpp"
#include "support/saturating.hpp"
#include "support/system_programs.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);

// White space as Unicode defines it, for splitting du's answer into words.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point at `pos` of well-formed UTF-8 text and its length.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t pos) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = b(0);
  if (lead < 0x80) return {lead, 1};
  if (lead < 0xE0) return {((lead & 0x1F) << 6) | (b(1) & 0x3F), 2};
  if (lead < 0xF0) return {((lead & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F), 3};
  return {((lead & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F), 4};
}

std::string_view first_word(std::string_view text) {
  std::size_t pos = 0, begin = std::string_view::npos;
  while (pos < text.size()) {
    const auto [c, len] = decode_at(text, pos);
    if (is_unicode_space(c)) {
      if (begin != std::string_view::npos) return text.substr(begin, pos - begin);
    } else if (begin == std::string_view::npos) {
      begin = pos;
    }
    pos += len;
  }
  return begin == std::string_view::npos ? std::string_view{} : text.substr(begin);
}

// An unsigned decimal: optional "+", then digits only, within 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

PathSize timed_out_size() {
  PathSize size;
  size.timed_out = true;
  return size;
}

}  // namespace

PathSize du_size(const std::filesystem::path& path, std::chrono::nanoseconds limit) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return walk_size(path, limit);

  ProcessSpec spec;
  spec.program = system_program_path(SystemProgram::du);
  spec.args = {"-sk", path.native()};
  spec.stdout_mode = OutputMode::capture;
  spec.stderr_mode = OutputMode::discard;
  spec.stdin_mode = InputMode::inherit;
  auto child = ChildProcess::spawn(spec);
  if (!child) return walk_size(path, limit);

  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const auto polled = child->try_wait();
    if (polled && *polled) break;
    if (!polled || std::chrono::steady_clock::now() - start >= limit) {
      child->kill();
      (void)child->reap();
      scan_partial_flag = true;
      return timed_out_size();
    }
    std::this_thread::sleep_for(kPollInterval);
  }

  const auto status = child->wait();
  if (!status || !status->success()) return walk_size(path, limit);

  const std::string text = lossy_utf8(child->take_stdout());
  const std::optional<std::uint64_t> kilobytes = parse_unsigned(first_word(text));
  if (!kilobytes) return walk_size(path, limit);

  PathSize size;
  size.bytes = sat_mul(*kilobytes, 1024);
  if (::stat(path.c_str(), &st) == 0) size.newest_mtime = file_time_of(st.st_mtim);
  size.file_count = 1;
  return size;
}

}  // namespace bw
