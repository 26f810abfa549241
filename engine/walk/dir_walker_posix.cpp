#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "policy/path_lexical.hpp"
#include "support/utf8_text.hpp"
#include "walk/dir_walker.hpp"
#include "walk/mount_table.hpp"

namespace bw {
namespace {

// Listings waiting for the consumer, in entries, before a walk's folders wait too. Keeps a
// fast walk over a slow consumer from holding the whole tree in memory.
constexpr std::size_t kMaxQueuedEntries = 1 << 16;

// Entries read from one folder before its batch goes to the consumer; the rest of the folder
// waits its turn like any other. Bounds the time between batches in a huge folder.
constexpr std::size_t kMaxBatchEntries = 1024;

// Consumed batches a walk keeps for its workers to fill again.
constexpr std::size_t kMaxSpareBatches = 32;

constexpr int kOpenDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// What an entry's metadata is read for; the mount-root attribute comes with every answer.
constexpr unsigned kEntryStatMask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE |
                                    STATX_BLOCKS | STATX_MTIME | STATX_UID | STATX_GID;

bool is_hidden_name(std::string_view name) { return name.starts_with('.') && is_valid_utf8(name); }

// Bytes of directory entries a reader asks the system for at once, as the C library's own
// folder streams do.
constexpr std::size_t kEntryBufferBytes = 32 * 1024;

// An open folder. Its subfolders are opened relative to its descriptor, so it stays open while
// any of them waits; it holds no buffer, so a waiting folder costs one descriptor.
class FolderFd {
 public:
  explicit FolderFd(int fd) : fd_(fd) {}
  ~FolderFd() { ::close(fd_); }
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;

  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads folder entries through one buffer that a reader thread keeps for every folder it
// lists, so listing a folder allocates nothing (a stream per folder would allocate and free
// its own buffer each time, and the freed memory handed back to the system stalls every thread
// of the process). A partly read folder goes on from its descriptor's position.
class EntryReader {
 public:
  // Starts on a folder's descriptor, at its current position.
  void start(int fd) {
    fd_ = fd;
    pos_ = end_ = 0;
    error_ = 0;
    last_ = nullptr;
  }

  // The next entry, or nullptr at the end of the folder or when it cannot be read further
  // (error() tells which).
  const dirent64* next() {
    if (pos_ == end_) {
      const ssize_t got = ::getdents64(fd_, bytes_.data(), bytes_.size());
      if (got <= 0) {
        if (got < 0) error_ = errno;
        return nullptr;
      }
      pos_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    last_ = reinterpret_cast<const dirent64*>(bytes_.data() + pos_);
    pos_ += last_->d_reclen;
    return last_;
  }

  // Moves the descriptor back to just after the last entry returned, so the entries read into
  // the buffer but not returned are read by the folder's next batch. False (error() tells why)
  // when the position cannot be set.
  bool keep_unreturned() {
    if (pos_ == end_ || last_ == nullptr) return true;
    if (::lseek(fd_, last_->d_off, SEEK_SET) >= 0) return true;
    error_ = errno;
    return false;
  }

  int error() const { return error_; }

 private:
  std::vector<char> bytes_ = std::vector<char>(kEntryBufferBytes);
  int fd_ = -1;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  const dirent64* last_ = nullptr;
  int error_ = 0;
};

// Storage for the paths of a walk's folders, written once and read by any thread until the
// last path in it is dropped. Each writer claims its bytes first, so writers never share bytes.
class PathChunk {
 public:
  explicit PathChunk(std::size_t capacity)
      : bytes_(std::make_unique_for_overwrite<char[]>(capacity)), capacity_(capacity) {}

  // Claims `count` bytes at `at`, when nothing has been claimed from `at` on.
  bool claim_at(std::size_t at, std::size_t count) {
    std::size_t expected = at;
    return at + count <= capacity_ && used_.compare_exchange_strong(expected, at + count);
  }
  // Claims `count` bytes after everything claimed; nullopt when they do not fit.
  std::optional<std::size_t> claim(std::size_t count) {
    std::size_t at = used_.load();
    do {
      if (at + count > capacity_) return std::nullopt;
    } while (!used_.compare_exchange_weak(at, at + count));
    return at;
  }
  char* data() { return bytes_.get(); }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_;
  std::atomic<std::size_t> used_{0};
};

// Smallest chunk made; a longer path gets a chunk twice its length, so the folders below it
// extend it in place for as long again.
constexpr std::size_t kMinPathChunkBytes = 16 * 1024;

// A folder's path: bytes of a chunk, which it keeps alive.
struct SharedPath {
  std::shared_ptr<PathChunk> chunk;
  std::size_t offset = 0;
  std::size_t length = 0;

  explicit operator bool() const { return chunk != nullptr; }
  std::string_view view() const { return {chunk->data() + offset, length}; }
};

// Copies `text` into a chunk with room for it: `near`'s when it has, else a new one.
SharedPath store_path(std::string_view text, std::size_t extra, std::shared_ptr<PathChunk> near) {
  const std::size_t length = text.size() + extra;
  std::optional<std::size_t> at = near ? near->claim(length) : std::nullopt;
  if (!at) {
    near = std::make_shared<PathChunk>(std::max(kMinPathChunkBytes, 2 * length));
    at = near->claim(length);
  }
  std::copy(text.begin(), text.end(), near->data() + *at);
  return {std::move(near), *at, length};
}

// The path of `name` inside `parent`. When nothing was written after the parent's path yet, the
// name is written right after it and the two share their bytes: down a chain of folders each
// name is written once, so the cost grows with the depth, not with its square.
SharedPath child_path(const SharedPath& parent, std::string_view name) {
  const std::string_view base = parent.view();
  const bool slash = base.empty() || base.back() != '/';
  const std::size_t added = (slash ? 1 : 0) + name.size();
  SharedPath child;
  if (parent.chunk->claim_at(parent.offset + parent.length, added)) {
    child = {parent.chunk, parent.offset, parent.length + added};
  } else {
    child = store_path(base, added, parent.chunk);
  }
  char* out = child.chunk->data() + child.offset + parent.length;
  if (slash) *out++ = '/';
  std::copy(name.begin(), name.end(), out);
  return child;
}

// A folder waiting to be read. Its path is made only when its turn comes, from the path its
// parent shares with all its subfolders.
struct PendingDir {
  SharedPath path;         // empty until the folder is read (but for the root)
  SharedPath parent_path;  // empty for the root
  std::size_t depth = 0;
  std::uint32_t note = 0;                   // the mark's note on this folder
  std::shared_ptr<const FolderFd> parent;   // null for the root, which is opened by its path
  std::string name;                         // the name within the parent
  std::shared_ptr<const FolderFd> listing;  // set when part of the folder has been read

  const SharedPath& full_path() {
    if (!path) {
      path = child_path(parent_path, name);
      parent_path = {};
    }
    return path;
  }
};

}  // namespace

EntryStat entry_stat_of(const struct stat& st) {
  EntryStat s;
  s.mode = st.st_mode;
  s.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  s.blocks = st.st_blocks > 0 ? static_cast<std::uint64_t>(st.st_blocks) : 0;
  s.mtime = st.st_mtim;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.links = st.st_nlink;
  s.owner = st.st_uid;
  s.group = st.st_gid;
  return s;
}

EntryStat entry_stat_of(const struct statx& st) {
  EntryStat s;
  s.mode = st.stx_mode;
  s.size = st.stx_size;
  s.blocks = st.stx_blocks;
  s.mtime.tv_sec = st.stx_mtime.tv_sec;
  s.mtime.tv_nsec = st.stx_mtime.tv_nsec;
  s.device = statx_device(st);
  s.inode = st.stx_ino;
  s.links = st.stx_nlink;
  s.owner = st.stx_uid;
  s.group = st.stx_gid;
  s.mount_root = (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  return s;
}

void WalkItem::path_into(std::string& out) const {
  out.assign(parent);
  if (name.empty()) return;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
}

WalkItem WalkBatch::operator[](std::size_t i) const {
  const Stored& s = items_[i];
  WalkItem item;
  item.kind = s.kind;
  item.parent = parent_;
  item.name = std::string_view(names_).substr(s.name_offset, s.name_length);
  item.depth = depth_;
  item.error = s.error;
  item.marked = s.marked;
  item.parent_note = parent_note_;
  item.stat = s.stat;
  return item;
}

// Everything one walk shares between its consumer and the pool. Fields other than the
// constants and `stopped` are guarded by the pool's mutex.
struct WalkState {
  ListingFilter filter;
  EntryMark mark;
  bool skip_hidden = true;
  std::atomic<bool> stopped{false};

  std::vector<PendingDir> pending;
  std::deque<WalkBatch> ready_batches;
  std::vector<WalkBatch> spare_batches;  // consumed, empty, storage kept for reuse
  std::size_t queued_entries = 0;
  std::size_t in_flight = 0;
  bool scheduled = false;  // present in the pool's run list
  bool consumer_waiting = false;
  std::condition_variable consumer_wake;

  bool throttled() const { return queued_entries >= kMaxQueuedEntries; }
  bool finished() const { return pending.empty() && in_flight == 0; }

  void push_batch(WalkBatch&& batch) {
    queued_entries += batch.size();
    ready_batches.push_back(std::move(batch));
  }

  // Reads up to kMaxBatchEntries entries of one folder, with metadata, hidden names and
  // filtered entries removed. Subfolders to enter go to `subdirs`; when the folder has more,
  // `rest` receives it.
  // `batch` arrives empty, perhaps with storage of an earlier batch to reuse.
  void read_dir(PendingDir& dir, EntryReader& reader, WalkBatch& batch,
                std::vector<PendingDir>& subdirs, std::optional<PendingDir>& rest) const;
};

void WalkState::read_dir(PendingDir& dir, EntryReader& reader, WalkBatch& batch,
                         std::vector<PendingDir>& subdirs, std::optional<PendingDir>& rest) const {
  const SharedPath& path = dir.full_path();
  batch.parent_owner_ = path.chunk;
  batch.parent_ = path.view();
  batch.depth_ = dir.depth + 1;
  batch.parent_note_ = dir.note;

  if (!dir.listing) {
    const int fd = dir.parent ? ::openat(dir.parent->get(), dir.name.c_str(), kOpenDirFlags)
                              : ::open(std::string(dir.path.view()).c_str(), kOpenDirFlags);
    if (fd < 0) {
      batch.depth_ = dir.depth;
      batch.items_.push_back({WalkItem::Kind::error, false, 0, 0, errno, {}, 0});
      return;
    }
    dir.listing = std::make_shared<const FolderFd>(fd);
    dir.parent.reset();
  }

  const ListingFilter* keep = filter ? &filter : nullptr;
  const EntryMark* marks = mark ? &mark : nullptr;
  const int fd = dir.listing->get();
  reader.start(fd);
  bool more = false;
  for (std::size_t read = 0;; ++read) {
    if (stopped.load(std::memory_order_relaxed)) break;
    if (read == kMaxBatchEntries) {
      more = reader.keep_unreturned();
      if (!more)
        batch.items_.push_back({WalkItem::Kind::error, false, 0, 0, reader.error(), {}, 0});
      break;
    }
    const dirent64* d = reader.next();
    if (d == nullptr) {
      if (reader.error() != 0) {
        batch.items_.push_back({WalkItem::Kind::error, false, 0, 0, reader.error(), {}, 0});
      }
      break;
    }
    const std::string_view name(d->d_name);
    if (name == "." || name == ".." || (skip_hidden && is_hidden_name(name))) continue;

    WalkBatch::Stored stored{WalkItem::Kind::entry,
                             false,
                             static_cast<std::uint32_t>(batch.names_.size()),
                             static_cast<std::uint32_t>(name.size()),
                             0,
                             {},
                             0};
    struct statx st;
    if (::statx(fd, d->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kEntryStatMask, &st) == 0) {
      stored.stat = entry_stat_of(st);
    } else {
      stored.error = errno;
    }
    batch.names_.append(name);
    batch.items_.push_back(stored);
    if (keep == nullptr && marks == nullptr) continue;
    const WalkItem item = batch[batch.items_.size() - 1];
    if (keep != nullptr && !(*keep)(item)) {
      batch.items_.pop_back();
      batch.names_.resize(stored.name_offset);
    } else if (marks != nullptr) {
      const EntryMarking marking = (*marks)(item);
      batch.items_.back().marked = marking.marked;
      batch.items_.back().note = marking.note;
    }
  }

  for (std::size_t i = 0; i < batch.items_.size(); ++i) {
    const WalkBatch::Stored& s = batch.items_[i];
    if (s.kind != WalkItem::Kind::entry || s.error != 0 || !s.stat.is_dir()) continue;
    PendingDir sub;
    sub.parent_path = dir.path;
    sub.depth = batch.depth_;
    sub.note = s.note;
    sub.parent = dir.listing;
    sub.name.assign(batch.names_, s.name_offset, s.name_length);
    subdirs.push_back(std::move(sub));
  }
  if (more) rest = std::move(dir);
}

// One pool of reader threads for the whole process. Walks with folders to read sit in a run
// list; workers take turns between them, reading one folder at a time, so concurrent walks
// share the pool fairly and each walk goes depth first.
class WalkerPool {
 public:
  static WalkerPool& shared() {
    // Never destroyed: its threads live as long as the process.
    static WalkerPool* pool = new WalkerPool(walker_pool_size());
    return *pool;
  }

  void start(const std::shared_ptr<WalkState>& walk, PendingDir root) {
    std::lock_guard guard(mutex_);
    walk->pending.push_back(std::move(root));
    schedule(walk);
  }

  void stop(WalkState& walk) {
    walk.stopped.store(true, std::memory_order_relaxed);
    std::unique_lock guard(mutex_);
    walk.pending.clear();
    walk.ready_batches.clear();
    walk.spare_batches.clear();
    walk.queued_entries = 0;
    // Readers still in one of its folders call its filter and mark, which may use what the
    // walk's owner is about to destroy. Each stops at its next entry.
    walk.consumer_waiting = true;
    walk.consumer_wake.wait(guard, [&] { return walk.in_flight == 0; });
    walk.consumer_waiting = false;
  }

  bool take(WalkState& walk, std::deque<WalkBatch>& out) {
    std::unique_lock guard(mutex_);
    walk.consumer_waiting = true;
    walk.consumer_wake.wait(guard, [&] { return !walk.ready_batches.empty() || walk.finished(); });
    walk.consumer_waiting = false;
    // Emptied batches go back to the walk with their storage, so a worker fills one again
    // instead of allocating while the consumer frees.
    for (WalkBatch& used : out) {
      if (walk.spare_batches.size() == kMaxSpareBatches) break;
      used.clear();
      walk.spare_batches.push_back(std::move(used));
    }
    out.clear();
    if (walk.ready_batches.empty()) return false;
    out.swap(walk.ready_batches);
    walk.queued_entries = 0;
    return true;
  }

  void resume(const std::shared_ptr<WalkState>& walk) {
    std::lock_guard guard(mutex_);
    schedule(walk);
  }

 private:
  explicit WalkerPool(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i) std::thread([this] { work(); }).detach();
  }

  // Caller holds mutex_.
  void schedule(const std::shared_ptr<WalkState>& walk) {
    if (walk->scheduled || walk->pending.empty() || walk->throttled() ||
        walk->stopped.load(std::memory_order_relaxed)) {
      return;
    }
    walk->scheduled = true;
    run_list_.push_back(walk);
    work_wake_.notify_one();
  }

  void work() {
    EntryReader reader;
    std::vector<PendingDir> subdirs;
    std::unique_lock guard(mutex_);
    for (;;) {
      work_wake_.wait(guard, [&] { return !run_list_.empty(); });
      std::shared_ptr<WalkState> walk = std::move(run_list_.front());
      run_list_.pop_front();
      walk->scheduled = false;
      if (walk->pending.empty() || walk->throttled() || walk->stopped.load()) continue;

      PendingDir dir = std::move(walk->pending.back());
      walk->pending.pop_back();
      WalkBatch batch;
      if (!walk->spare_batches.empty()) {
        batch = std::move(walk->spare_batches.back());
        walk->spare_batches.pop_back();
      }
      ++walk->in_flight;
      schedule(walk);

      guard.unlock();
      subdirs.clear();
      std::optional<PendingDir> rest;
      walk->read_dir(dir, reader, batch, subdirs, rest);
      guard.lock();

      --walk->in_flight;
      if (!walk->stopped.load(std::memory_order_relaxed)) {
        for (auto& sub : subdirs) walk->pending.push_back(std::move(sub));
        // The rest of a large folder goes on top, so it is finished before its subfolders and
        // its listing is closed early.
        if (rest) walk->pending.push_back(std::move(*rest));
        walk->push_batch(std::move(batch));
        schedule(walk);
      }
      const bool wake = walk->consumer_waiting;
      guard.unlock();
      // The predicate changed under the lock, so waking after it is released loses nothing;
      // the consumer then finds the mutex free. Descriptors are closed outside the lock too.
      if (wake) walk->consumer_wake.notify_one();
      dir = PendingDir{};
      rest.reset();
      subdirs.clear();
      walk.reset();
      guard.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_wake_;
  std::deque<std::shared_ptr<WalkState>> run_list_;
};

std::size_t walker_pool_size() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores == 0 ? 2 : cores, 2, 16);
}

DirWalk::DirWalk(std::string root_path, ListingFilter filter, EntryMark mark, HiddenNames hidden)
    : state_(std::make_shared<WalkState>()) {
  state_->filter = std::move(filter);
  state_->mark = std::move(mark);
  state_->skip_hidden = hidden == HiddenNames::skipped;
  std::string root = without_trailing_slashes(root_path);

  WalkBatch first;
  const SharedPath stored_root = store_path(root, 0, nullptr);
  first.parent_owner_ = stored_root.chunk;
  first.parent_ = stored_root.view();
  struct stat st;
  WalkBatch::Stored stored{WalkItem::Kind::entry, false, 0, 0, 0, {}, 0};
  const bool readable = ::lstat(root.c_str(), &st) == 0;
  if (readable) {
    stored.stat = entry_stat_of(st);
  } else {
    stored.error = errno;
  }
  first.items_.push_back(stored);
  EntryMarking root_marking;
  if (state_->mark) root_marking = state_->mark(first[0]);
  first.items_.back().marked = root_marking.marked;

  WalkerPool& pool = WalkerPool::shared();
  // The root is yielded before anything the workers produce.
  state_->push_batch(std::move(first));
  if (readable && stored.stat.is_dir()) {
    PendingDir dir;
    dir.path = stored_root;
    dir.note = root_marking.note;
    pool.start(state_, std::move(dir));
  }
}

DirWalk::~DirWalk() { WalkerPool::shared().stop(*state_); }

bool DirWalk::next(std::deque<WalkBatch>& out) {
  WalkerPool& pool = WalkerPool::shared();
  const bool got = pool.take(*state_, out);
  if (got) pool.resume(state_);
  return got;
}

}  // namespace bw
