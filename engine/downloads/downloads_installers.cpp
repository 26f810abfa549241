/*
 * Lists old .dmg and .pkg files at the top level of the user's Downloads folder as items to clean.
 * The folder is resolved through offered_place and checked with is_protected, then listed once.
 * Each entry is checked with lstat, so links, protected paths and other extensions are passed
 * over. A file is kept only when its modification time is no later than a cutoff taken from the
 * injected clock and the downloads_age_days setting. Each kept file is measured by its allocated
 * size.
 */
#include "downloads/downloads_installers.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <utility>

#include "catalog/scan_helpers.hpp"
#include "catalog/scan_notes.hpp"
#include "catalog/table_category.hpp"
#include "policy/protected_paths.hpp"
#include "settings/global_settings.hpp"
#include "sizing/path_size.hpp"
#include "support/home.hpp"
#include "support/utf8_text.hpp"
#include "time/utc_time.hpp"

namespace bw {
namespace {

using Clock = std::function<UtcTime()>;

std::filesystem::path downloads_folder() { return home_dir() / "Downloads"; }

bool is_installer_extension(const std::filesystem::path& path) {
  const std::string ext = path.extension().native();
  // Needs a dot and at least one more character, and the name must be valid UTF-8 before it is
  // lowercased, so ".DMG" matches but "." does not.
  if (ext.size() < 2 || !is_valid_utf8(ext)) return false;
  const std::string lower = ascii_lower(ext.substr(1));
  return lower == "dmg" || lower == "pkg";
}

class DownloadsInstallersCategory final : public TableCategory {
 public:
  // The clock is called once per find_items, so every entry in one scan is compared with the same
  // cutoff.
  DownloadsInstallersCategory(const CategoryRow& row, Clock now)
      : TableCategory(row), now_(std::move(now)) {}

  bool is_available() const override { return is_folder(downloads_folder()); }

  std::vector<CatalogItem> find_items() override {
    // Listed in its real place, when the trust check accepts that.
    const std::optional<std::filesystem::path> real =
        offered_place(downloads_folder(), PlaceKind::folder);
    if (!real || is_protected(*real)) return {};
    const std::filesystem::path& folder = *real;
    // The cutoff lies downloads_age_days before the clock's now, and anything modified after it
    // counts as too new.
    const FileTime cutoff = days_before(now_(), settings_snapshot().downloads_age_days);
    const auto entries = list_folder(folder);
    if (!entries) return {};

    std::vector<CatalogItem> items;
    for (const auto& path : *entries) {
      // The entry itself, never what a link points at; folders are not looked into.
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || is_protected(path)) continue;
      if (!is_installer_extension(path)) continue;
      const std::optional<FileTime> modified = file_time_of(st.st_mtim);
      // A modification time that cannot be converted also leaves the file out.
      if (!modified || *modified > cutoff) continue;
      PathSize size{.newest_mtime = modified,
                    .bytes = allocated_size(static_cast<std::uint64_t>(st.st_blocks),
                                            static_cast<std::uint64_t>(st.st_size)),
                    .file_count = 1};
      // A file with another name stays on the disk when this one goes.
      if (S_ISREG(st.st_mode) && st.st_nlink > 1) leave_out_linked(size, size.bytes);
      items.push_back(measured_item(id(), row().tier, path, size, std::string(row().rebuild_hint)));
    }
    return items;
  }

 private:
  Clock now_;
};

}  // namespace

CategoryPtr make_downloads_installers_category(const CategoryRow& row) {
  // Ages are measured against the real UTC clock here; tests pass their own clock to the other
  // overload.
  return make_downloads_installers_category(row, utc_now);
}

CategoryPtr make_downloads_installers_category(const CategoryRow& row, Clock now) {
  return std::make_unique<DownloadsInstallersCategory>(row, std::move(now));
}

}  // namespace bw
