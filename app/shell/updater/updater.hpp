#pragma once
// The updater: asks the update service whether a newer version exists, downloads its package
// with progress, verifies the package's signature against the configured public key, and
// installs it by unpacking next to the installed application and swapping the two with one
// rename, so a failure at any step leaves the installed application whole.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/app_context.hpp"

namespace bw {

struct UpdateInfo {
  std::string version;
  std::string notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // the text of the package's minisign signature file
};

struct DownloadStarted {
  std::optional<std::uint64_t> content_length;
};
struct DownloadProgress {
  std::uint64_t chunk_length = 0;
};
struct DownloadFinished {};
using DownloadEvent = std::variant<DownloadStarted, DownloadProgress, DownloadFinished>;

struct UpdaterSettings {
  std::string endpoint;  // with {{target}}, {{arch}} and {{current_version}}
  std::string pubkey;    // Base64 of the minisign public-key file
  std::string current_version;
  std::string target = "linux";
  std::string arch;  // the machine's architecture when empty
  // The installed bundle ("…/Brackenwolde.app") that an install replaces.
  std::filesystem::path bundle;
  // Transfer protocols curl may use; plain http only for tests on the loopback address.
  std::string protocols = "https";
  long timeout_seconds = 30;
  long download_timeout_seconds = 600;
};

// The endpoint with its placeholders filled in.
std::string update_endpoint(const UpdaterSettings& settings);

// The update the service's reply names, nullopt when it names none (status 204, or a version
// that is not newer than the running one).
std::expected<std::optional<UpdateInfo>, std::string> parse_update_reply(
    long status, std::string_view body, std::string_view current_version);

class Updater {
 public:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

  std::expected<std::optional<UpdateInfo>, std::string> check() const;

  // The verified package bytes; nothing is written anywhere.
  std::expected<std::vector<std::uint8_t>, std::string> download(
      const UpdateInfo& update, const std::function<void(const DownloadEvent&)>& on_event) const;

  // Unpacks the verified package beside the bundle and swaps it in.
  std::expected<void, std::string> install(const std::vector<std::uint8_t>& package) const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  UpdaterSettings settings_;
};

// The settings of the compiled-in configuration for the bundle this program runs from.
UpdaterSettings updater_settings(const AppConfig& config, const std::filesystem::path& program);

// "Brackenwolde.app" three levels above ".../Contents/MacOS/brackenwolde".
std::filesystem::path bundle_of_program(const std::filesystem::path& program);

}  // namespace bw
