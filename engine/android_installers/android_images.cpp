#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include "android_installers/android_installers.hpp"
#include "catalog/scan_helpers.hpp"
#include "catalog/scan_notes.hpp"
#include "catalog/table_category.hpp"
#include "policy/protected_paths.hpp"
#include "sizing/sizing.hpp"
#include "storage/whole_file.hpp"
#include "support/home.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

constexpr auto kDuLimit = std::chrono::seconds(15);
constexpr std::string_view kPathRelKey = "path.rel=";
constexpr std::string_view kSysdirKey = "image.sysdir.1=";

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// Device files are a few hundred bytes; a larger one is read as far as its cap, whole lines
// only, so what it names near its start still keeps an image.
constexpr std::size_t kDeviceFileCap = 1 << 20;

// The file's text when it is a regular file (links followed) that can be read and is UTF-8.
std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  auto start = read_file_start(path, kDeviceFileCap);
  if (!start) return std::nullopt;
  std::string text = std::move(start->bytes);
  if (!start->whole) text.resize(text.rfind('\n') + 1);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

// The trimmed rest of every line that starts with `key`, exactly and case-sensitively.
template <typename Append>
void for_each_value(const std::filesystem::path& file, std::string_view key, Append append) {
  const std::optional<std::string> text = read_text_file(file);
  if (!text) return;
  for (const std::string_view line : text_lines(*text)) {
    if (line.starts_with(key)) append(trim_space(line.substr(key.size())));
  }
}

// What the emulator devices name as their images: the paths of their .ini files and the
// system-image folder of each device's config.ini. A device folder that is a link is read
// through it: what the devices there name is kept, and nothing read here is offered.
std::vector<std::string> referenced_images(const std::filesystem::path& avd_folder) {
  std::vector<std::string> referenced;
  const auto entries = list_folder(avd_folder, LinkedFolder::followed);
  if (!entries) return referenced;
  for (const auto& path : *entries) {
    if (path.extension() == ".ini") {
      for_each_value(path, kPathRelKey,
                     [&](std::string_view value) { referenced.emplace_back(value); });
    }
    if (path.extension() == ".avd" && is_folder(path)) {
      for_each_value(path / "config.ini", kSysdirKey, [&](std::string_view value) {
        while (value.ends_with('/')) value.remove_suffix(1);
        referenced.emplace_back(value);
      });
    }
  }
  return referenced;
}

// Loose on purpose: either text holding the other counts, so an unusual reference keeps an
// image rather than offering it for removal.
bool is_referenced(std::string_view image, const std::vector<std::string>& referenced) {
  for (const auto& text : referenced) {
    if (text.find(image) != std::string::npos || image.find(text) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

std::vector<std::filesystem::path> subfolders(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> folders;
  if (const auto entries = list_folder(dir)) {
    for (const auto& path : *entries) {
      if (is_folder(path)) folders.push_back(path);
    }
  }
  return folders;
}

class AndroidExtraImagesCategory final : public TableCategory {
 public:
  explicit AndroidExtraImagesCategory(const CategoryRow& row) : TableCategory(row) {}

  bool is_available() const override {
    const auto sdk = android_sdk_root();
    return sdk && is_folder(*sdk / "system-images");
  }

  std::vector<CatalogItem> find_items() override {
    const auto sdk = android_sdk_root();
    if (!sdk) return {};
    const std::optional<std::filesystem::path> real =
        offered_place(*sdk / "system-images", PlaceKind::folder);
    if (!real || is_protected(*real)) return {};
    const std::filesystem::path& images = *real;
    const std::vector<std::string> referenced = referenced_images(home_dir() / ".android/avd");

    // system-images/<platform>/<tag>/<image>, e.g. android-34/google_apis/arm64-v8a.
    std::vector<CatalogItem> items;
    for (const auto& platform : subfolders(images)) {
      for (const auto& tag : subfolders(platform)) {
        for (const auto& image : subfolders(tag)) {
          if (is_protected(image)) continue;
          // The image's place relative to the SDK folder, as the device files write it.
          const std::string relative =
              path_text(std::filesystem::path("system-images") / platform.filename() /
                        tag.filename() / image.filename());
          if (is_referenced(relative, referenced)) continue;
          const PathSize size = removable_du_size(image, kDuLimit, process_policy());
          if (!found_bytes(size)) continue;
          items.push_back(
              measured_item(id(), row().tier, image, size, std::string(row().rebuild_hint)));
        }
      }
    }
    return items;
  }
};

}  // namespace

std::optional<std::filesystem::path> android_sdk_root() {
  std::optional<std::string> candidate = env_text("ANDROID_HOME");
  if (!candidate) candidate = env_text("ANDROID_SDK_ROOT");
  // A set ANDROID_HOME that names no folder (a relative path names none) goes straight to the
  // defaults.
  if (candidate && candidate->starts_with('/') && is_folder(*candidate)) {
    return std::filesystem::path(*candidate);
  }

  const std::filesystem::path home = home_dir();
  for (const auto& fallback : {home / "Library/Android/sdk", home / "Android/Sdk"}) {
    if (is_folder(fallback)) return fallback;
  }
  return std::nullopt;
}

CategoryPtr make_android_extra_images_category(const CategoryRow& row) {
  return std::make_unique<AndroidExtraImagesCategory>(row);
}

}  // namespace bw
