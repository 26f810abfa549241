#pragma once

#include <sys/types.h>

#include <cstdint>
#include <unordered_map>

#include "sizing/file_key.hpp"
#include "sizing/path_size.hpp"
#include "walk/dir_walker.hpp"

namespace bw {

// The names a measurement meets of files that have more than one. A file is freed only when
// its last name goes, so one whose names were not all met stays on the disk when what was
// measured is removed.
class LinkTally {
 public:
  // Notes one name, to be removed, of a file with several; true for the first name of it met.
  bool saw_name(const EntryStat& st) { return note(st, false); }
  // Notes one name of such a file inside a place the removal keeps, which counts the file as
  // kept already.
  void saw_kept_name(const EntryStat& st) { (void)note(st, true); }

  // Allocated bytes of the files with a name not met, less those counted as kept.
  std::uint64_t linked_from_elsewhere() const;

 private:
  struct File {
    nlink_t links = 0;
    nlink_t seen = 0;
    std::uint64_t bytes = 0;
    bool kept = false;
  };

  bool note(const EntryStat& st, bool kept);

  std::unordered_map<FileKey, File, FileKeyHash> files_;
};

}  // namespace bw
