#pragma once
// The updater: asks the update service whether a newer version exists, downloads its package
// with progress into a file beside the installed application, verifies the package's
// signature over that file against the configured public key, and installs it by unpacking
// next to the installed application, flushing what it unpacked, and swapping the two with one
// rename, so a failure or a power cut at any step leaves an application that starts.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "config/app_context.hpp"
#include "platform/https_client.hpp"
#include "shell/updater/update_files.hpp"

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

// The steps of an install that make it durable, in the order they happen; told to
// UpdaterSettings::on_install_step as each is done.
enum class InstallStep { unpacked_flushed, swapped, folder_flushed };

// No package of ours comes near this; a body past it is refused whatever the service announces.
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{256} << 20;

struct UpdaterSettings {
  // With {{target}}, {{arch}} and {{current_version}}; empty when no service may be asked.
  std::string endpoint;
  std::string pubkey;  // the minisign public-key file, or its Base64
  std::string current_version;
  // The name a package's signed trusted comment gives before its version.
  std::string product_name = "Brackenwolde";
  std::string target = "linux";
  std::string arch;  // the machine's architecture when empty
  // The installed bundle that an install replaces, whatever it is called; a package always
  // holds "<product name>.app", which goes in its place.
  std::filesystem::path bundle;
  // The program under the bundle's Contents/MacOS, which must start before the swap.
  std::string program_name = "brackenwolde";
  std::chrono::milliseconds program_check_limit{10000};
  // What a package may unpack to: the larger of the floor and a few times the installed
  // bundle, in at most so many entries, with the margin left free on the volume after it.
  std::uint64_t unpack_floor_bytes = std::uint64_t{512} << 20;
  std::uint64_t unpack_bundle_multiple = 4;
  std::uint64_t max_unpacked_entries = 20000;
  std::uint64_t space_margin_bytes = std::uint64_t{64} << 20;
  // What lists and unpacks a package; tests point it at a stand-in.
  std::filesystem::path unpack_program = "/usr/bin/tar";
  // Plain http to the loopback address as well: for tests only.
  HttpsReach reach = HttpsReach::https_only;
  std::chrono::seconds check_limit{30};
  std::chrono::seconds download_limit{600};
  // A download slower than this on average over the window ends: a stalled one does not hold
  // the dialog for the whole download limit.
  std::uint32_t low_speed_bytes_per_second = 1024;
  std::chrono::seconds low_speed_window{30};
  std::uint64_t max_package_bytes = kMaxPackageBytes;
  // Told each durable step of an install as it is done.
  std::function<void(InstallStep)> on_install_step;
};

// How a failed check begins, so that the page can tell a service it never reached from one
// whose answer was of no use.
inline constexpr std::string_view kServiceUnreached = "the update service could not be reached: ";
inline constexpr std::string_view kServiceAnswerUnusable =
    "the update service sent an answer that cannot be used: ";

// The endpoint with its placeholders filled in.
std::string update_endpoint(const UpdaterSettings& settings);

// The update the service's reply names, nullopt when it names none (status 204, or a version
// that is not newer than the running one). The error says what is wrong with the reply.
std::expected<std::optional<UpdateInfo>, std::string> parse_update_reply(
    long status, std::string_view body, std::string_view current_version);

// The signed trusted comment must read "<product> <version>" with the announced version, which
// must be newer than the running one: the version a package installs as is the signed one.
std::expected<void, std::string> check_signed_version(std::string_view trusted_comment,
                                                      std::string_view announced_version,
                                                      const UpdaterSettings& settings);

// A downloaded and verified package: a file beside the bundle, removed when this is destroyed.
class DownloadedPackage {
 public:
  // `version`: the version the package is signed as.
  DownloadedPackage(std::filesystem::path file, std::string version)
      : file_(std::move(file)), version_(std::move(version)) {}
  // A download's own file, locked while it lives.
  DownloadedPackage(UpdateFile file, std::string version)
      : file_(file.path()), version_(std::move(version)), locked_(std::move(file)) {}
  DownloadedPackage(DownloadedPackage&& other) noexcept
      : file_(std::move(other.file_)),
        version_(std::move(other.version_)),
        locked_(std::move(other.locked_)) {
    other.file_.clear();
    other.locked_.reset();
  }
  DownloadedPackage& operator=(DownloadedPackage&&) = delete;
  ~DownloadedPackage();

  const std::filesystem::path& file() const { return file_; }
  const std::string& version() const { return version_; }

 private:
  std::filesystem::path file_;
  std::string version_;
  std::optional<UpdateFile> locked_;
};

// The application an install replaced, kept beside the new one in the install's locked folder
// until the new one has shown its page. Destroyed here, it goes with the folder.
class ReplacedBundle {
 public:
  ReplacedBundle(UpdateFile staging, std::filesystem::path old_bundle, std::filesystem::path bundle,
                 FolderIdentity installed, std::string version)
      : staging_(std::move(staging)),
        old_bundle_(std::move(old_bundle)),
        bundle_(std::move(bundle)),
        installed_(installed),
        version_(std::move(version)) {}

  // Swaps the old application back into place (one atomic exchange, flushed) when the bundle
  // is still the one this install put there; the new one then goes with the folder.
  std::expected<void, std::string> put_back();

  const UpdateFile& staging() const { return staging_; }
  // The old application, inside the staging folder.
  const std::filesystem::path& old_bundle() const { return old_bundle_; }
  const std::filesystem::path& bundle() const { return bundle_; }
  FolderIdentity installed() const { return installed_; }
  const std::string& version() const { return version_; }

 private:
  UpdateFile staging_;
  std::filesystem::path old_bundle_;
  std::filesystem::path bundle_;
  FolderIdentity installed_;
  std::string version_;
};

// Swaps `old_bundle` back in place of `bundle` when `bundle` is still `installed`, and flushes
// the folder holding it. What both a failed restart and the watch of a new version use.
std::expected<void, std::string> put_back_bundle(const std::filesystem::path& old_bundle,
                                                 const std::filesystem::path& bundle,
                                                 FolderIdentity installed);

// fsync of a folder, so that a rename inside it survives a power cut.
std::expected<void, std::string> flush_folder(const std::filesystem::path& folder);

// The text of a cancelled download or install.
inline constexpr std::string_view kUpdateCancelled = "the update was cancelled";

class Updater {
 public:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

  // Fails with kServiceUnreached or kServiceAnswerUnusable before the reason, or with a reason
  // of its own when no request could be made.
  std::expected<std::optional<UpdateInfo>, std::string> check() const;

  // Streams the package into a file beside the bundle (refused when the bundle is no longer
  // where the program started from, past the announced length or
  // past the settings' maximum, and ended when it stalls or `stop` is requested) and verifies
  // its signature and signed version; the file is gone on any failure.
  std::expected<DownloadedPackage, std::string> download(
      const UpdateInfo& update, const std::function<void(const DownloadEvent&)>& on_event,
      std::stop_token stop = {}) const;

  // Unpacks the verified package beside the bundle within the unpack limits, checks what it
  // holds and that its program starts, and swaps it in; gives the application it replaced.
  // `stop` ends it at any step before the swap (tar and the program check with their process
  // groups), leaving the bundle as it was.
  std::expected<ReplacedBundle, std::string> install(const DownloadedPackage& package,
                                                     std::stop_token stop = {}) const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  void step(InstallStep done) const;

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
