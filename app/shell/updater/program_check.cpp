/*
 * Checks that an unpacked bundle's program can run before the bundle is swapped in. The program
 * must be a non-empty regular file with the owner's execute bit, and when run with --version its
 * output must equal the signed version line. Both the check and the run go through one open
 * descriptor of the bundle folder, with the program named relative to it. A failure becomes a
 * sentence built around the program's bundle-relative name, and a stop request gives its own
 * message instead.
 */
#include "shell/updater/program_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "process/child_process.hpp"
#include "shell/updater/package_contents.hpp"
#include "support/utf8_text.hpp"

namespace bw {

std::expected<void, std::string> check_program_starts(const ProgramCheck& check,
                                                      std::stop_token stop) {
  // Started inside the bundle by a relative name, which stays short however deep it lies.
  const std::filesystem::path program =
      std::filesystem::path("Contents") / "MacOS" / check.program_name;
  // The displayed name is only the bundle's folder name plus the relative path, e.g.
  // "X.app/Contents/MacOS/prog", never the full path.
  const std::string name = path_text(check.bundle.filename() / program);
  auto refused = [&](std::string_view why) {
    return std::unexpected(fmt::format("the update's program {} {}", name, why));
  };
  const int bundle = ::open(check.bundle.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (bundle < 0) return refused(fmt::format("cannot be checked: {}", std::strerror(errno)));
  // Closes the bundle descriptor on every return below, including those after the run.
  struct CloseBundle {
    int fd;
    ~CloseBundle() { ::close(fd); }
  } close_bundle{bundle};
  struct stat info {};
  // AT_SYMLINK_NOFOLLOW means a link in the program's place is judged as a link, so it fails the
  // regular-file test below rather than passing on its target's type.
  if (::fstatat(bundle, program.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    // Either error means some part of Contents/MacOS/name is missing or is not a folder, so it is
    // reported as an absent program rather than an unreadable one.
    if (errno == ENOENT || errno == ENOTDIR) {
      return std::unexpected(fmt::format("the update package holds no program {}", name));
    }
    return refused(fmt::format("cannot be checked: {}", std::strerror(errno)));
  }
  if (!S_ISREG(info.st_mode)) return refused("is not a regular file");
  // Only the owner's execute bit is tested.
  if ((info.st_mode & S_IXUSR) == 0) return refused("is not executable");
  if (info.st_size == 0) return refused("is empty");

  // Its own process group, so whatever it starts ends with it at the time limit.
  auto ran = run_process(ProcessSpec{.program = program,
                                     .args = {"--version"},
                                     .stdout_mode = OutputMode::capture,
                                     .stderr_mode = OutputMode::discard,
                                     .output_cap = 4096,
                                     .own_group = true,
                                     .working_folder = bundle},
                         check.time_limit, [&stop] { return stop.stop_requested(); });
  // EFBIG from the run is read as output past the 4096-byte cap.
  if (!ran && ran.error() == EFBIG) return refused("says far more than its version to --version");
  if (!ran) return refused(fmt::format("cannot be started: {}", std::strerror(ran.error())));
  // The stop request is checked before the timeout, so a cancel is never reported as a slow
  // program.
  if (ran->stopped) return std::unexpected("the update was cancelled");
  if (ran->timed_out) {
    // The limit is rounded up, so 2500 ms shows as 3 s.
    return refused(fmt::format("did not answer --version within {} s",
                               std::chrono::ceil<std::chrono::seconds>(check.time_limit).count()));
  }
  if (ran->status.signal) return refused(fmt::format("ended by signal {}", *ran->status.signal));
  if (!ran->status.success()) {
    // -1 stands in the message when the status carries no exit code.
    return refused(fmt::format("failed to start (exit status {})", ran->status.code.value_or(-1)));
  }
  std::string_view said = ran->stdout_text;
  // Only one trailing newline is dropped: "V\n" matches "V", but "V\r\n" and "V\n\n" do not.
  if (said.ends_with('\n')) said.remove_suffix(1);
  if (said != check.version_line) {
    return refused(fmt::format("says it is \"{}\", not {} as signed", first_lines(said, 1, 80),
                               check.version_line));
  }
  return {};
}

}  // namespace bw
