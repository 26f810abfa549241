#include "shell/updater/updater.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "crypto/base64.hpp"
#include "crypto/random.hpp"
#include "process/child_process.hpp"
#include "shell/updater/minisign.hpp"
#include "storage/whole_file.hpp"

namespace bw {
namespace {

constexpr char kUnpackProgram[] = "/usr/bin/tar";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

std::string machine_arch() {
  utsname name{};
  return uname(&name) == 0 ? std::string(name.machine) : std::string("unknown");
}

// A descriptor closed when it goes out of scope.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Writes the package into its file as it arrives, within the announced length and our maximum,
// and reports the download's progress.
class PackageSink final : public HttpsBodySink {
 public:
  PackageSink(int fd, std::uint64_t maximum,
              const std::function<void(const DownloadEvent&)>& on_event)
      : fd_(fd), limit_(maximum), maximum_(maximum), on_event_(on_event) {}

  std::expected<void, std::string> begin(long status,
                                         std::optional<std::uint64_t> announced) override {
    if (status != 200) return std::unexpected(fmt::format("the service answered {}", status));
    if (announced && *announced > maximum_) return too_large();
    if (announced) limit_ = *announced;
    on_event_(DownloadStarted{announced});
    return {};
  }

  std::expected<void, std::string> write(std::span<const char> bytes) override {
    if (bytes.size() > limit_ - received_) return too_large();
    received_ += bytes.size();
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) return std::unexpected(fmt::format("cannot write: {}", std::strerror(errno)));
      done += static_cast<std::size_t>(wrote);
    }
    on_event_(DownloadProgress{bytes.size()});
    return {};
  }

 private:
  std::expected<void, std::string> too_large() const {
    return std::unexpected(
        fmt::format("the package is larger than {}", describe_byte_limit(limit_)));
  }

  int fd_;
  std::uint64_t limit_;  // the announced length, else the maximum
  std::uint64_t maximum_;
  std::uint64_t received_ = 0;
  const std::function<void(const DownloadEvent&)>& on_event_;
};

std::filesystem::path sibling(const std::filesystem::path& bundle, std::string_view what) {
  std::array<std::uint8_t, 6> random{};
  random_bytes(random);
  std::string suffix;
  for (auto byte : random) suffix += fmt::format("{:02x}", byte);
  return bundle.parent_path() / fmt::format(".{}.{}-{}", bundle.filename().string(), what, suffix);
}

}  // namespace

std::string update_endpoint(const UpdaterSettings& settings) {
  std::string url = settings.endpoint;
  replace_all(url, "{{target}}", settings.target);
  replace_all(url, "{{arch}}", settings.arch.empty() ? machine_arch() : settings.arch);
  replace_all(url, "{{current_version}}", settings.current_version);
  return url;
}

std::expected<std::optional<UpdateInfo>, std::string> parse_update_reply(
    long status, std::string_view body, std::string_view current_version) {
  if (status == 204) return std::nullopt;
  if (status != 200) {
    return std::unexpected(fmt::format("the update service answered with status {}", status));
  }
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    return std::unexpected("the update service's reply is not a JSON object");
  }
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto found = json.find(key);
    if (found == json.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  auto version = text("version");
  auto url = text("url");
  auto signature = text("signature");
  if (!version || !url || !signature) {
    return std::unexpected("the update service's reply lacks the version, url or signature");
  }
  std::string_view shown = *version;
  if (shown.starts_with('v')) shown.remove_prefix(1);
  auto offered = parse_semantic_version(shown);
  auto running = parse_semantic_version(current_version);
  if (!offered || !running) {
    return std::unexpected(fmt::format("the update's version \"{}\" is not a version", *version));
  }
  if (compare_versions(*offered, *running) <= 0) return std::nullopt;
  auto signature_file = base64_decode(*signature);
  if (!signature_file) return std::unexpected("the update's signature is not valid Base64");
  return UpdateInfo{
      .version = std::string(shown),
      .notes = text("notes").value_or(""),
      .pub_date = text("pub_date"),
      .url = *url,
      .signature = std::string(signature_file->begin(), signature_file->end()),
  };
}

std::expected<std::optional<UpdateInfo>, std::string> Updater::check() const {
  if (settings_.endpoint.empty()) {
    return std::unexpected("no update service address was given (BRACKENWOLDE_UPDATE_URL)");
  }
  auto client = HttpsClient::create(settings_.check_limit, settings_.reach);
  if (!client) return std::unexpected(std::move(client.error()));
  // A manifest is small; a reply past this is not one.
  constexpr std::size_t kManifestLimit = std::size_t{1} << 20;
  auto reply = client->get(update_endpoint(settings_), kManifestLimit);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return parse_update_reply(reply->status, reply->body, settings_.current_version);
}

DownloadedPackage::~DownloadedPackage() {
  if (file_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
}

std::expected<DownloadedPackage, std::string> Updater::download(
    const UpdateInfo& update, const std::function<void(const DownloadEvent&)>& on_event) const {
  auto key = parse_minisign_public_key(settings_.pubkey);
  if (!key) return std::unexpected(key.error());
  auto client = HttpsClient::create(settings_.download_limit, settings_.reach);
  if (!client) return std::unexpected(fmt::format("the download failed: {}", client.error()));

  // Beside the bundle, so the package never fills another file system and the install reads
  // it from where it will unpack. Only a file this call created is ever removed.
  const std::filesystem::path file = sibling(settings_.bundle, "download");
  OpenFile out{::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
  if (out.fd < 0) {
    return std::unexpected(fmt::format("cannot write the package beside {}: {}",
                                       settings_.bundle.string(), std::strerror(errno)));
  }
  DownloadedPackage package(file);
  PackageSink sink(out.fd, settings_.max_package_bytes, on_event);
  if (auto received = client->get(update.url, sink); !received) {
    return std::unexpected(fmt::format("the download failed: {}", received.error()));
  }
  if (::close(std::exchange(out.fd, -1)) != 0) {
    return std::unexpected(
        fmt::format("the download failed: cannot write: {}", std::strerror(errno)));
  }
  on_event(DownloadFinished{});
  if (auto verified = verify_minisign_file(package.file(), update.signature, *key); !verified) {
    return std::unexpected(fmt::format("the update was refused: {}", verified.error()));
  }
  return package;
}

std::expected<void, std::string> Updater::install(const DownloadedPackage& package) const {
  namespace fs = std::filesystem;
  const fs::path& bundle = settings_.bundle;
  std::error_code error;
  if (!fs::is_directory(bundle, error)) {
    return std::unexpected(
        fmt::format("the installed application {} was not found", bundle.string()));
  }
  fs::path staging = sibling(bundle, "update");
  if (!fs::create_directory(staging, error)) {
    return std::unexpected(fmt::format("cannot make {}: {}", staging.string(), error.message()));
  }
  auto cleanup = [&] { fs::remove_all(staging, error); };
  fs::path unpacked = staging / "unpacked";
  fs::create_directory(unpacked, error);
  auto child = ChildProcess::spawn(ProcessSpec{
      .program = kUnpackProgram,
      .args = {"-x", "-z", "-f", package.file().string(), "-C", unpacked.string(),
               "--no-same-owner"},
      .stdout_mode = OutputMode::discard,
      .stderr_mode = OutputMode::capture,
  });
  if (!child) {
    cleanup();
    return std::unexpected("cannot start tar to unpack the update");
  }
  auto status = child->wait();
  if (!status || !status->success()) {
    auto message = child->take_stderr();
    cleanup();
    return std::unexpected(fmt::format("the update package could not be unpacked: {}", message));
  }
  fs::path fresh = unpacked / bundle.filename();
  fs::path fresh_program = fresh / "Contents" / "MacOS";
  if (!fs::is_directory(fresh_program, error) || fs::is_symlink(fresh, error) ||
      fs::is_empty(fresh_program, error)) {
    cleanup();
    return std::unexpected(
        fmt::format("the update package holds no {} with a program", bundle.filename().string()));
  }
  // One atomic exchange: either the old application or the new one is in place, never neither.
  if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) != 0) {
    int code = errno;
    cleanup();
    return std::unexpected(fmt::format("cannot swap in the update: {}", std::strerror(code)));
  }
  cleanup();  // now holds the old application
  return {};
}

std::filesystem::path bundle_of_program(const std::filesystem::path& program) {
  return program.parent_path().parent_path().parent_path();
}

UpdaterSettings updater_settings(const AppConfig& config, const std::filesystem::path& program) {
  UpdaterSettings settings;
  settings.endpoint = config.updater.endpoint;
  settings.pubkey = config.updater.pubkey;
  settings.current_version = std::string(config.version);
  settings.bundle = bundle_of_program(program);
  return settings;
}

std::expected<void, std::string> apply_automation_environment(UpdaterSettings& settings,
                                                              const AppConfig& config) {
  const char* base = std::getenv("BRACKENWOLDE_UPDATE_URL");
  settings.endpoint = base != nullptr && base[0] != '\0'
                          ? std::string(base) + config.updater.endpoint_path
                          : std::string();
  const char* key_file = std::getenv("BRACKENWOLDE_AUTOMATION_UPDATE_KEY");
  if (key_file == nullptr || key_file[0] == '\0') return {};
  auto key = read_whole_file(key_file);
  if (!key) {
    return std::unexpected(
        fmt::format("cannot read the update key {}: {}", key_file, key.error().message()));
  }
  settings.pubkey = std::move(*key);
  return {};
}

}  // namespace bw
