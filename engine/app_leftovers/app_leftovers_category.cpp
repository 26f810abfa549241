#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <system_error>
#include <utility>

#include "app_leftovers/app_leftovers.hpp"
#include "catalog/object_place.hpp"
#include "catalog/scan_helpers.hpp"
#include "policy/path_lexical.hpp"
#include "policy/protected_paths.hpp"
#include "policy/trusted_place.hpp"
#include "settings/global_settings.hpp"
#include "sizing/sizing.hpp"
#include "support/home.hpp"
#include "support/saturating.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

bool is_link(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

using std::chrono::seconds;

constexpr std::string_view kDisplaySuffix = " (+ leftovers)";
constexpr std::size_t kMaxItems = 80;
// The scan stops itself after this many whole seconds, well inside its 60-second budget.
constexpr std::int64_t kStopAfterWholeSecs = 54;
constexpr std::size_t kMinNameFolderBytes = 3;

struct CandidateApp {
  std::filesystem::path path;
  std::string name;
};

// An identifier is joined below the user's Library as one folder or file name. Anything that
// could name another place ("/", "." or "..", an embedded NUL) disqualifies the application.
bool is_single_name(std::string_view id) {
  return id != "." && id != ".." && id.find('/') == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

std::vector<std::filesystem::path> support_locations(const std::filesystem::path& home,
                                                     const std::string& bundle_id,
                                                     const std::string& name) {
  const std::filesystem::path library = home / "Library";
  std::vector<std::filesystem::path> locations = {
      library / "Caches" / bundle_id,
      library / "Application Support" / bundle_id,
      library / "Logs" / bundle_id,
      library / "Preferences" / (bundle_id + ".plist"),
      library / "Saved Application State" / (bundle_id + ".savedState"),
  };
  // Many applications keep their support folder under their plain name instead.
  const std::filesystem::path by_name = library / "Application Support" / name;
  const bool distinct = std::none_of(locations.begin(), locations.end(), [&](const auto& other) {
    return paths_equal(other, by_name);
  });
  if (name.size() >= kMinNameFolderBytes && path_exists(by_name) && distinct &&
      by_name.filename() != "Application Support") {
    locations.push_back(by_name);
  }
  return locations;
}

}  // namespace

std::chrono::nanoseconds app_leftovers_du_limit(std::chrono::nanoseconds elapsed) {
  const std::chrono::nanoseconds left = std::chrono::nanoseconds(seconds(55)) - elapsed;
  return std::clamp<std::chrono::nanoseconds>(left, std::chrono::nanoseconds(0), seconds(2));
}

AppLeftoversCategory::AppLeftoversCategory(const CategoryRow& row, AppLeftoversOptions options)
    : TableCategory(row), options_(std::move(options)) {}

bool AppLeftoversCategory::is_available() const {
  return is_folder(options_.system_applications) || is_folder(home_dir() / "Applications");
}

std::vector<CatalogItem> AppLeftoversCategory::find_items() {
  const auto start = options_.now();
  partial_ = false;
  const bool expert_mode = settings_snapshot().expert_mode;
  const std::filesystem::path home = home_dir();

  // Phase 1: the bundles at the first level of each applications folder.
  std::vector<CandidateApp> candidates;
  const std::array<std::filesystem::path, 2> roots = {options_.system_applications,
                                                      home / "Applications"};
  for (const auto& root : roots) {
    if (!is_folder(root)) continue;
    const auto entries = list_folder(root);
    if (!entries) continue;
    for (const auto& path : *entries) {
      if (path.extension() != ".app" || is_protected(path)) continue;
      std::string name = lossy_utf8(path.stem().native());
      if (!expert_mode && is_apple_app(name, path)) continue;
      candidates.push_back({path, std::move(name)});
    }
  }

  // Phase 2: measure each application's support locations against the clock.
  const auto elapsed_past_stop = [&](std::chrono::nanoseconds elapsed) {
    return std::chrono::duration_cast<seconds>(elapsed).count() > kStopAfterWholeSecs;
  };
  std::vector<CatalogItem> items;
  const ProtectedPolicy policy = current_home_policy();
  for (const auto& app : candidates) {
    if (partial_ || elapsed_past_stop(options_.now() - start)) {
      partial_ = true;
      break;
    }
    const std::optional<std::string> bundle_id = bundle_id_of(app.path);
    if (!bundle_id || bundle_id->empty() || !is_single_name(*bundle_id)) continue;

    std::uint64_t bytes = 0;
    std::uint64_t linked = 0;
    std::uint64_t files = 0;
    std::vector<std::string> counted;
    for (const auto& location : support_locations(home, *bundle_id, app.name)) {
      const std::chrono::nanoseconds elapsed = options_.now() - start;
      if (elapsed_past_stop(elapsed)) {
        partial_ = true;
        break;
      }
      // A linked location is not the application's own; any other is taken by its real path
      // when it passes the one trust check of every item's place.
      if (is_link(location)) continue;
      const auto place = trusted_place(location, PlaceKind::any, policy);
      if (!place) continue;
      // The clean reads the locations back from the key's text, one per line: a name holding a
      // line feed would be read as two other paths, a name that is not UTF-8 as the place its
      // replaced spelling names.
      if (!is_valid_utf8(place->native())) continue;
      std::string text = path_text(*place);
      if (text.find('\n') != std::string::npos) continue;
      const PathSize size = removable_du_size(*place, app_leftovers_du_limit(elapsed), policy);
      if (!found_bytes(size)) continue;
      bytes = sat_add(bytes, size.bytes);
      linked = sat_add(linked, size.linked_bytes);
      files = sat_add(files, size.file_count);
      counted.push_back(std::move(text));
    }
    // Nothing counted: no item. A stop at the time limit ends the scan at the loop's head.
    if (bytes == 0 && linked == 0) continue;

    const Tier tier =
        expert_mode && is_apple_app(app.name, app.path) ? Tier::dangerous : row().tier;
    CatalogItem item = build_catalog_item(id(), tier, app.path, bytes, files,
                                          modified_time(app.path), std::string(row().rebuild_hint));
    item.linked_bytes = linked;
    item.display_name = app.name;
    item.display_name += kDisplaySuffix;
    std::string key(kAppLeftoversPrefix);
    for (std::size_t i = 0; i < counted.size(); ++i) {
      if (i > 0) key += '\n';
      key += counted[i];
    }
    item.action_key = std::move(key);
    items.push_back(std::move(item));
  }

  std::stable_sort(items.begin(), items.end(),
                   [](const CatalogItem& a, const CatalogItem& b) { return a.bytes > b.bytes; });
  if (items.size() > kMaxItems) items.resize(kMaxItems);
  return items;
}

CategoryPtr make_app_leftovers_category(const CategoryRow& row) {
  return make_app_leftovers_category(row, AppLeftoversOptions{});
}

CategoryPtr make_app_leftovers_category(const CategoryRow& row, AppLeftoversOptions options) {
  return std::make_unique<AppLeftoversCategory>(row, std::move(options));
}

}  // namespace bw
