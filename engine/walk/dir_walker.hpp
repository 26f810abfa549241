#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// Metadata of one entry, read without following links. Entries of a listing are read with
// statx, which also tells a mount's root.
struct EntryStat {
  mode_t mode = 0;
  std::uint64_t size = 0;
  std::uint64_t blocks = 0;  // 512-byte units
  timespec mtime{};
  dev_t device = 0;
  ino_t inode = 0;
  nlink_t links = 0;
  uid_t owner = 0;
  gid_t group = 0;
  bool mount_root = false;  // another file system is mounted here (a bind mount included)

  bool is_dir() const { return S_ISDIR(mode); }
  bool is_regular() const { return S_ISREG(mode); }
  bool is_symlink() const { return S_ISLNK(mode); }
  // Of another file system than a tree on `root_device`: a mount's root, or another device.
  bool leaves(dev_t root_device) const { return mount_root || device != root_device; }
};

// What a walk keeps of a stat result (negative sizes read as 0).
EntryStat entry_stat_of(const struct stat& st);
EntryStat entry_stat_of(const struct statx& st);

// One thing a walk yields: an entry of a listed folder (or the root itself), or the failure
// to list a folder.
struct WalkItem {
  enum class Kind : std::uint8_t { entry, error };

  Kind kind = Kind::entry;
  std::string_view parent;        // the folder listed; for the root, the root's own path
  std::string_view name;          // empty for the root and for errors
  std::size_t depth = 0;          // 0 for the root, 1 for its children, ...
  int error = 0;                  // errno: of the listing (error items) or of the entry's metadata
  bool marked = false;            // the walk's EntryMark said so (see there)
  std::uint32_t parent_note = 0;  // the mark's note on the folder listed (0 for the root)
  EntryStat stat;                 // valid for entries whose error is 0

  bool is_root() const { return kind == Kind::entry && depth == 0; }
  // Writes parent joined with name (the root's path for the root) into `out`.
  void path_into(std::string& out) const;
};

// Decides, on a walker thread, whether an entry of a folder listing stays: entries it
// removes are neither yielded nor entered. Must be safe to call from several threads at once.
using ListingFilter = std::function<bool(const WalkItem& entry)>;

// Decides, on a walker thread, for each entry the filter kept (and for the root), whether the
// consumer should find it marked. A marked entry is still yielded and, when a folder, entered:
// it moves a per-entry test off the consumer's thread without changing what is walked. Must be
// safe to call from several threads at once.
// Its note on a folder reaches the mark of each of the folder's entries, so a mark can judge an
// entry from what it found of the folder instead of reading the whole path again.
struct EntryMarking {
  // Not explicit: a mark that answers with a bare bool leaves no note.
  EntryMarking(bool is_marked = false, std::uint32_t folder_note = 0)
      : marked(is_marked), note(folder_note) {}
  bool marked;
  std::uint32_t note;
};
using EntryMark = std::function<EntryMarking(const WalkItem& entry)>;

struct WalkState;

// The items of one folder listing, as handed to the consumer.
class WalkBatch {
 public:
  std::size_t size() const { return items_.size(); }
  WalkItem operator[](std::size_t i) const;

 private:
  friend struct WalkState;
  friend class DirWalk;
  friend class WalkerPool;
  // Empties the batch, keeping its storage.
  void clear() {
    parent_owner_.reset();
    parent_ = {};
    parent_note_ = 0;
    names_.clear();
    items_.clear();
  }
  struct Stored {
    WalkItem::Kind kind;
    bool marked;
    std::uint32_t name_offset;
    std::uint32_t name_length;
    int error;
    EntryStat stat;
    std::uint32_t note;  // the mark's note, for a folder entered
  };
  // The folder's path, in storage shared with the folder's subfolders still to be read, which
  // make their paths from it.
  std::shared_ptr<const void> parent_owner_;
  std::string_view parent_;
  std::string names_;
  std::uint32_t parent_note_ = 0;
  std::size_t depth_ = 0;
  std::vector<Stored> items_;
};

// Whether a walk visits the entries whose names begin with "." below its root.
enum class HiddenNames : std::uint8_t { skipped, visited };

// A parallel walk of one tree on the process-wide walker pool. Symbolic links are never
// followed, the root's included (trailing slashes are dropped first, so "link/" is the link):
// each folder is opened relative to its parent's descriptor, so a folder swapped for a link
// during the walk is not entered, and depth has no path-length limit. Names beginning with "."
// (when the name is valid UTF-8) are not visited below the root unless `hidden` says so; no
// sorting. The root comes
// first, then listings in the order the workers read them; a large folder arrives in several
// batches of bounded size. Destroying the walk stops it: workers drop its remaining folders,
// and once it is destroyed none calls its filter or mark again.
class DirWalk {
 public:
  explicit DirWalk(std::string root, ListingFilter filter = {}, EntryMark mark = {},
                   HiddenNames hidden = HiddenNames::skipped);
  ~DirWalk();
  DirWalk(const DirWalk&) = delete;
  DirWalk& operator=(const DirWalk&) = delete;

  // Blocks for the next listings; returns false once the walk is complete. `out` receives one
  // or more batches (the previous content is dropped).
  bool next(std::deque<WalkBatch>& out);

 private:
  std::shared_ptr<WalkState> state_;
};

// Number of worker threads of the shared pool.
std::size_t walker_pool_size();

}  // namespace bw
