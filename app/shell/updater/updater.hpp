#pragma once
// The updater: asks the update service whether a newer version exists, downloads its package
// with progress into a file beside the installed application, verifies the package's
// signature over that file against the configured public key, and installs it by unpacking
// next to the installed application and swapping the two with one rename, so a failure at any
// step leaves the installed application whole.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "config/app_context.hpp"
#include "platform/https_client.hpp"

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

// No package of ours comes near this; a body past it is refused whatever the service announces.
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{256} << 20;

struct UpdaterSettings {
  // With {{target}}, {{arch}} and {{current_version}}; empty when no service may be asked.
  std::string endpoint;
  std::string pubkey;  // the minisign public-key file, or its Base64
  std::string current_version;
  std::string target = "linux";
  std::string arch;  // the machine's architecture when empty
  // The installed bundle ("…/Brackenwolde.app") that an install replaces.
  std::filesystem::path bundle;
  // Plain http to the loopback address as well: for tests only.
  HttpsReach reach = HttpsReach::https_only;
  std::chrono::seconds check_limit{30};
  std::chrono::seconds download_limit{600};
  std::uint64_t max_package_bytes = kMaxPackageBytes;
};

// The endpoint with its placeholders filled in.
std::string update_endpoint(const UpdaterSettings& settings);

// The update the service's reply names, nullopt when it names none (status 204, or a version
// that is not newer than the running one).
std::expected<std::optional<UpdateInfo>, std::string> parse_update_reply(
    long status, std::string_view body, std::string_view current_version);

// A downloaded and verified package: a file beside the bundle, removed when this is destroyed.
class DownloadedPackage {
 public:
  explicit DownloadedPackage(std::filesystem::path file) : file_(std::move(file)) {}
  DownloadedPackage(DownloadedPackage&& other) noexcept : file_(std::move(other.file_)) {
    other.file_.clear();
  }
  DownloadedPackage& operator=(DownloadedPackage&&) = delete;
  ~DownloadedPackage();

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

class Updater {
 public:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

  std::expected<std::optional<UpdateInfo>, std::string> check() const;

  // Streams the package into a file beside the bundle (refused past the announced length or
  // past the settings' maximum) and verifies its signature; the file is gone on any failure.
  std::expected<DownloadedPackage, std::string> download(
      const UpdateInfo& update, const std::function<void(const DownloadEvent&)>& on_event) const;

  // Unpacks the verified package beside the bundle and swaps it in.
  std::expected<void, std::string> install(const DownloadedPackage& package) const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  UpdaterSettings settings_;
};

// The settings of the compiled-in configuration for the bundle this program runs from.
UpdaterSettings updater_settings(const AppConfig& config, const std::filesystem::path& program);

// A program started for automation asks only the service BRACKENWOLDE_UPDATE_URL names (the
// configured path under that base address; no service at all when the variable is unset), and
// trusts the public-key file BRACKENWOLDE_AUTOMATION_UPDATE_KEY names in place of the release's
// key when it is set. Fails when that file cannot be read.
std::expected<void, std::string> apply_automation_environment(UpdaterSettings& settings,
                                                              const AppConfig& config);

// "Brackenwolde.app" three levels above ".../Contents/MacOS/brackenwolde".
std::filesystem::path bundle_of_program(const std::filesystem::path& program);

}  // namespace bw
