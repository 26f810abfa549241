#include "sizing/removal_survey.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "policy/path_lexical.hpp"
#include "sizing/link_tally.hpp"
#include "support/saturating.hpp"
#include "walk/dir_walker.hpp"

namespace bw {
namespace {

// The mark's note on a protected place and on everything inside it; policy trails never use
// this bit.
constexpr std::uint32_t kInsideKept = 1U << 31;

// Entries counted between two readings of the clock and of the stop request.
constexpr std::size_t kEntriesPerCheck = 64;

// Marks, on the walker's threads, each protected place and everything below it. Other entries
// are judged from their folder's trail, so a deep tree costs no test that reads the whole path
// of each entry.
class KeptPlaceMark {
 public:
  explicit KeptPlaceMark(const ProtectedPolicy& policy) : policy_(policy) {}

  EntryMarking operator()(const WalkItem& item) const {
    if (item.kind == WalkItem::Kind::error) return false;
    if ((item.parent_note & kInsideKept) != 0) return {true, kInsideKept};
    ProtectedVerdict verdict;
    if (item.parent_note != 0) {
      verdict = policy_.entry_verdict(item.parent, item.name, item.parent_note);
    } else {
      thread_local std::string path;
      item.path_into(path);
      if (is_normal_path_text(path)) {
        verdict = policy_.verdict_normal(path);
      } else {
        verdict.is_protected = policy_.is_protected(path);
      }
    }
    // The folder surveyed is the caller's to judge; only what lies inside it is kept.
    if (!item.is_root() && verdict.is_protected) return {true, kInsideKept};
    return {false, verdict.trail};
  }

 private:
  const ProtectedPolicy& policy_;
};

class SurveyCounter {
 public:
  explicit SurveyCounter(const std::filesystem::path& root)
      : root_(root.native()), self_(::geteuid()) {}

  void count(const WalkItem& item, RemovalSurvey& survey) {
    if (item.kind == WalkItem::Kind::error) {
      survey.incomplete = true;
      return;
    }
    if (item.is_root()) return;
    if (item.error != 0) {
      // An entry gone between listing and reading it is simply no longer there.
      if (item.error != ENOENT) survey.incomplete = true;
      return;
    }
    const EntryStat& st = item.stat;
    if (!survey.untouched && st.is_dir()) note_foreign(item, survey);
    const bool several_names = st.is_regular() && st.links > 1;
    if (!item.marked) {
      if (several_names) (void)links_.saw_name(st);
      return;
    }
    if ((item.parent_note & kInsideKept) != 0) {
      if (several_names) links_.saw_kept_name(st);
      return;
    }
    keep_folders_above(item.parent, survey);
    if (st.is_dir()) {
      item.path_into(path_);
      survey.kept_folders.emplace_back(path_);
      return;
    }
    if (several_names) links_.saw_kept_name(st);
    survey.kept_bytes = sat_add(survey.kept_bytes, sat_mul(st.blocks, 512));
  }

  void finish(RemovalSurvey& survey) const { survey.linked_bytes = links_.linked_from_elsewhere(); }

 private:
  // The folders from a kept place's folder up to the root stay too, each with its own blocks.
  void keep_folders_above(std::string_view parent, RemovalSurvey& survey) {
    std::filesystem::path folder(parent);
    while (kept_folders_.insert(folder.native()).second) {
      struct stat st;
      if (::lstat(folder.c_str(), &st) == 0) {
        survey.kept_bytes =
            sat_add(survey.kept_bytes, sat_mul(static_cast<std::uint64_t>(st.st_blocks), 512));
      } else {
        survey.incomplete = true;
      }
      if (folder.native() == root_ || !folder.has_relative_path()) return;
      folder = folder.parent_path();
    }
  }

  void note_foreign(const WalkItem& item, RemovalSurvey& survey) {
    if (self_ == 0 || !is_foreign_folder(item.stat, self_)) return;
    item.path_into(path_);
    survey.untouched = UntouchedPart{path_, "belongs to another user"};
  }

  std::string root_;
  uid_t self_;
  std::string path_;
  LinkTally links_;
  std::unordered_set<std::string> kept_folders_;
};

}  // namespace

RemovalSurvey survey_removal(const std::filesystem::path& root, std::chrono::nanoseconds limit,
                             const ProtectedPolicy& policy, std::stop_token stop) {
  const auto start = std::chrono::steady_clock::now();
  RemovalSurvey survey;
  struct stat st;
  if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return survey;
  const dev_t device = st.st_dev;
  const auto same_file_system = [device](const WalkItem& entry) {
    return entry.error != 0 || !entry.stat.leaves(device);
  };
  SurveyCounter counter(root);
  {
    DirWalk walk(root.native(), same_file_system, KeptPlaceMark(policy), HiddenNames::visited);
    std::deque<WalkBatch> batches;
    while (walk.next(batches)) {
      for (const WalkBatch& batch : batches) {
        for (std::size_t i = 0; i < batch.size(); ++i) {
          if (i % kEntriesPerCheck == 0 &&
              (stop.stop_requested() || std::chrono::steady_clock::now() - start > limit)) {
            survey.timed_out = true;
            survey.incomplete = true;
            counter.finish(survey);
            return survey;
          }
          counter.count(batch[i], survey);
        }
      }
    }
  }
  counter.finish(survey);
  return survey;
}

}  // namespace bw
