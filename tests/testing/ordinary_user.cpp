/*
 * Helpers for running test code as another user and for preparing files that user will meet.
 * run_as_user forks, drops the child to the given uid and returns what the body produced, read
 * back through a pipe. give_tree_to hands a whole tree to a uid, and write_read_only_module_cache
 * builds a tree whose files and folders have write permission removed. Dropping ids needs a
 * process with the rights to change them.
 */
#include "testing/ordinary_user.hpp"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

#include "testing/fixture_files.hpp"

namespace bw::testing {
namespace fs = std::filesystem;

std::optional<std::string> run_as_user(uid_t uid, const std::function<std::string()>& body) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::close(out[0]);
    // Groups, then gid, then uid are dropped in that order, since after setresuid the process
    // could no longer change its groups. The gid used is the uid's number.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
        ::setresuid(uid, uid, uid) != 0) {
      ::_exit(3);
    }
    const std::string text = body();
    std::string_view rest = text;
    // The loop carries on after short writes. _exit skips exit handlers and static destructors the
    // child inherited from the test process.
    while (!rest.empty()) {
      const ssize_t written = ::write(out[1], rest.data(), rest.size());
      if (written <= 0) ::_exit(4);
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  // The parent closed its write end first, so read reaches end-of-file once the child's copy
  // closes at exit.
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  int status = 0;
  // A failed wait, a death by signal or any non-zero exit, including the 3 and 4 above, gives
  // nullopt.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return text;
}

void give_tree_to(const fs::path& root, uid_t uid) {
  (void)::lchown(root.c_str(), uid, uid);
  // The root is changed even when it is a file or link. lchown changes links, not their targets,
  // and failures are ignored.
  if (!fs::is_directory(fs::symlink_status(root))) return;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    (void)::lchown(entry.path().c_str(), uid, uid);
  }
}

void write_read_only_module_cache(const fs::path& root) {
  const char* files[] = {
      "github.com/acme/widget@v1.2.0/go.mod",
      "github.com/acme/widget@v1.2.0/widget.go",
      "github.com/acme/widget@v1.2.0/internal/parse/parse.go",
      "golang.org/x/text@v0.14.0/LICENSE",
      "golang.org/x/text@v0.14.0/unicode/norm/tables.go",
      "cache/download/github.com/acme/widget/@v/v1.2.0.zip",
      "cache/download/github.com/acme/widget/@v/v1.2.0.mod",
  };
  std::size_t n = 0;
  // Sizes grow by 2000 bytes per file, 3000 up to 15000, so each file has a different size.
  for (const char* rel : files) write_file(root / rel, std::string(3000 + 2000 * n++, 'm'));
  // Once everything is written, folders become 0555 and files 0444, so a process without special
  // rights can neither change, add nor remove anything in the tree.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ::chmod(entry.path().c_str(), entry.is_directory() ? 0555 : 0444);
  }
}

}  // namespace bw::testing
