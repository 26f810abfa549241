/*
 * Keeps one absolute path per SystemProgram in a process-wide table built on first use; lookups
 * share a read lock and the test seam overwrites an entry under an exclusive one.
 */
#include "support/system_programs.hpp"

#include <array>
#include <cstddef>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace bw {
namespace {

struct ProgramTable {
  std::shared_mutex lock;
  // The enum's value indexes this array, so the entries must stay in the enum's order; the
  // opener's entry is resolved once, when the table is built.
  std::array<std::filesystem::path, 5> paths{
      "/usr/bin/du",        "/usr/bin/osascript", platform_opener_path(),
      "/usr/sbin/diskutil", "/usr/bin/plutil",
  };
};

ProgramTable& table() {
  static ProgramTable instance;
  return instance;
}

}  // namespace

std::filesystem::path system_program_path(SystemProgram program) {
  ProgramTable& t = table();
  std::shared_lock guard(t.lock);
  return t.paths[static_cast<std::size_t>(program)];
}

void set_system_program_path(SystemProgram program, std::filesystem::path path) {
  ProgramTable& t = table();
  std::unique_lock guard(t.lock);
  t.paths[static_cast<std::size_t>(program)] = std::move(path);
}

}  // namespace bw
