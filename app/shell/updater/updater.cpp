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
#include "shell/updater/package_contents.hpp"
#include "storage/whole_file.hpp"

namespace bw {
namespace {

constexpr char kUnpackProgram[] = "/usr/bin/tar";
// How much of tar's errors a failure carries: a broken package can make megabytes of them.
constexpr std::size_t kShownErrorLines = 3;
constexpr std::size_t kShownErrorBytes = 400;
constexpr char kDownloadCancelled[] = "the download was cancelled";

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

// Runs tar over the package; fails with the first of its errors.
std::expected<void, std::string> run_tar(std::vector<std::string> args, std::string_view doing) {
  auto child = ChildProcess::spawn(ProcessSpec{
      .program = kUnpackProgram,
      .args = std::move(args),
      .stdout_mode = OutputMode::discard,
      .stderr_mode = OutputMode::capture,
  });
  if (!child) return std::unexpected("cannot start tar to unpack the update");
  auto status = child->wait();
  if (status && status->success()) return {};
  return std::unexpected(
      fmt::format("the update package could not be {}: {}", doing,
                  first_lines(child->take_stderr(), kShownErrorLines, kShownErrorBytes)));
}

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
    const std::string_view reason = http_reason_phrase(status);
    return std::unexpected(reason.empty() ? fmt::format("status {}", status)
                                          : fmt::format("status {} {}", status, reason));
  }
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    return std::unexpected("the reply is not a JSON object");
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
    return std::unexpected("the reply lacks the version, url or signature");
  }
  std::string_view shown = *version;
  if (shown.starts_with('v')) shown.remove_prefix(1);
  auto offered = parse_semantic_version(shown);
  auto running = parse_semantic_version(current_version);
  if (!offered || !running) {
    return std::unexpected(fmt::format("the version \"{}\" is not a version", *version));
  }
  if (compare_versions(*offered, *running) <= 0) return std::nullopt;
  auto signature_file = base64_decode(*signature);
  if (!signature_file) return std::unexpected("the signature is not valid Base64");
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
  if (!reply) {
    const std::string_view how =
        client->last_request_unanswered() ? kServiceUnreached : kServiceAnswerUnusable;
    return std::unexpected(std::string(how) + reply.error());
  }
  auto found = parse_update_reply(reply->status, reply->body, settings_.current_version);
  if (!found) return std::unexpected(std::string(kServiceAnswerUnusable) + found.error());
  return found;
}

std::expected<void, std::string> check_signed_version(std::string_view trusted_comment,
                                                      std::string_view announced_version,
                                                      const UpdaterSettings& settings) {
  const std::string product = settings.product_name + " ";
  std::optional<SemanticVersion> signed_version;
  if (trusted_comment.starts_with(product)) {
    signed_version = parse_semantic_version(trusted_comment.substr(product.size()));
  }
  if (!signed_version) {
    return std::unexpected(
        fmt::format("the signature does not name a {} version", settings.product_name));
  }
  const std::string_view signed_text = trusted_comment.substr(product.size());
  auto announced = parse_semantic_version(announced_version);
  if (!announced || compare_versions(*signed_version, *announced) != 0) {
    return std::unexpected(fmt::format("the package is signed as version {}, not {} as announced",
                                       signed_text, announced_version));
  }
  auto running = parse_semantic_version(settings.current_version);
  if (!running || compare_versions(*signed_version, *running) <= 0) {
    return std::unexpected(fmt::format("version {} is not newer than the running {}", signed_text,
                                       settings.current_version));
  }
  return {};
}

DownloadedPackage::~DownloadedPackage() {
  if (file_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
}

std::expected<DownloadedPackage, std::string> Updater::download(
    const UpdateInfo& update, const std::function<void(const DownloadEvent&)>& on_event,
    std::stop_token stop) const {
  auto key = parse_minisign_public_key(settings_.pubkey);
  if (!key) return std::unexpected(key.error());
  auto client = HttpsClient::create(settings_.download_limit, settings_.reach);
  if (client) {
    if (auto limited = client->end_when_slower_than(settings_.low_speed_bytes_per_second,
                                                    settings_.low_speed_window);
        !limited) {
      client = std::unexpected(std::move(limited.error()));
    }
  }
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
  if (auto received = client->get(update.url, sink, stop); !received) {
    if (stop.stop_requested()) return std::unexpected(kDownloadCancelled);
    return std::unexpected(fmt::format("the download failed: {}", received.error()));
  }
  if (::close(std::exchange(out.fd, -1)) != 0) {
    return std::unexpected(
        fmt::format("the download failed: cannot write: {}", std::strerror(errno)));
  }
  on_event(DownloadFinished{});
  auto verified = verify_minisign_file(package.file(), update.signature, *key);
  if (!verified) {
    return std::unexpected(fmt::format("the update was refused: {}", verified.error()));
  }
  if (auto version = check_signed_version(*verified, update.version, settings_); !version) {
    return std::unexpected(fmt::format("the update was refused: {}", version.error()));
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
  // What the package holds is checked from tar's own listing before anything is unpacked.
  const fs::path listing = staging / "listing";
  if (auto listed = run_tar({"-t", "-v", "-z", "--numeric-owner", "--quoting-style=escape",
                             "--index-file=" + listing.string(), "-f", package.file().string()},
                            "read");
      !listed) {
    cleanup();
    return listed;
  }
  if (auto allowed = check_package_listing(listing); !allowed) {
    cleanup();
    return std::unexpected(fmt::format("the update was refused: {}", allowed.error()));
  }
  fs::path unpacked = staging / "unpacked";
  fs::create_directory(unpacked, error);
  if (auto done = run_tar({"-x", "-z", "-f", package.file().string(), "-C", unpacked.string(),
                           "--no-same-owner", "--no-same-permissions"},
                          "unpacked");
      !done) {
    cleanup();
    return done;
  }
  fs::path fresh = unpacked / bundle.filename();
  fs::path fresh_program = fresh / "Contents" / "MacOS";
  if (!fs::is_directory(fresh_program, error) || fs::is_symlink(fresh, error) ||
      fs::is_empty(fresh_program, error)) {
    cleanup();
    return std::unexpected(
        fmt::format("the update package holds no {} with a program", bundle.filename().string()));
  }
  if (auto allowed = check_unpacked_bundle(fresh); !allowed) {
    cleanup();
    return std::unexpected(fmt::format("the update was refused: {}", allowed.error()));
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
  settings.product_name = std::string(config.product_name);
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
