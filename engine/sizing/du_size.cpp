#include <sys/stat.h>

#include <charconv>
#include <thread>

#include "policy/path_lexical.hpp"
#include "process/child_process.hpp"
#include "sizing/sizing.hpp"
#include "support/saturating.hpp"
#include "support/system_programs.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);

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

PathSize du_size(const std::filesystem::path& given, std::chrono::nanoseconds limit) {
  // du follows a link named with a trailing slash; a link itself is measured as nothing.
  const std::filesystem::path path = without_trailing_slashes(given.native());
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
    return walk_size(path, limit);
  }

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
  if (::lstat(path.c_str(), &st) == 0) size.newest_mtime = file_time_of(st.st_mtim);
  size.file_count = 1;
  return size;
}

}  // namespace bw
