#include "shell/updater/updater.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "crypto/base64.hpp"
#include "process/child_process.hpp"
#include "shell/updater/minisign.hpp"
#include "shell/updater/package_contents.hpp"
#include "shell/updater/program_check.hpp"
#include "shell/updater/unpack_budget.hpp"
#include "storage/json_file.hpp"
#include "storage/whole_file.hpp"
#include "support/saturating.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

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

// The client's words, with the update service named where it is the one at fault.
std::string transfer_error(std::string error) {
  if (error == kHeadersTooLarge) return "the update service sent headers too large to read";
  return error;
}

// tar's notes on what it changed while it goes on ("Removing leading `../' from ..."), which
// would otherwise crowd out the error that ended it.
bool is_tar_note(std::string_view line) {
  return line.find(": Removing leading ") != std::string_view::npos ||
         line.find("Exiting with failure status due to previous errors") != std::string_view::npos;
}

// tar's errors first, then its notes, cut to a few lines.
std::string tar_errors(std::string_view text) {
  std::string errors;
  std::string notes;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (!line.empty()) (is_tar_note(line) ? notes : errors).append(line).append("\n");
    start = end + 1;
  }
  return first_lines(errors + notes, kShownErrorLines, kShownErrorBytes);
}

// Runs tar over the package in a process group of its own, ended with everything it started
// when `stop` asks or `watch` refuses what it has done so far; fails with the first of its
// errors.
std::expected<void, std::string> run_tar(
    const std::filesystem::path& tar, int working_folder, std::vector<std::string> args,
    std::string_view doing, std::stop_token stop,
    const std::function<std::expected<void, std::string>(bool ended)>& watch = {}) {
  std::optional<std::string> refusal;
  auto ran = run_process(
      ProcessSpec{
          .program = tar,
          .args = std::move(args),
          .stdout_mode = OutputMode::discard,
          .stderr_mode = OutputMode::capture,
          .own_group = true,
          .working_folder = working_folder,
      },
      std::nullopt, [&] {
        if (stop.stop_requested()) return true;
        if (!watch) return false;
        if (auto fine = watch(false); !fine) refusal = fine.error();
        return refusal.has_value();
      });
  if (!ran && ran.error() != EFBIG) return std::unexpected("cannot start tar to unpack the update");
  if (!refusal && watch && !(ran && ran->stopped)) {
    // What tar listed before it ended tells more than why it ended.
    if (auto fine = watch(true); !fine) refusal = fine.error();
  }
  if (refusal) return std::unexpected(fmt::format("the update was refused: {}", *refusal));
  if (!ran) {
    return std::unexpected(
        fmt::format("the update package could not be {}: tar wrote too many errors", doing));
  }
  if (ran->stopped) return std::unexpected(std::string(kUpdateCancelled));
  if (ran->status.success()) return {};
  return std::unexpected(
      fmt::format("the update package could not be {}: {}", doing, tar_errors(ran->stderr_text)));
}

// The installed application must still be where the program started from: one moved or
// removed meanwhile is found out before anything is downloaded for it.
std::expected<void, std::string> find_bundle(const std::filesystem::path& bundle) {
  struct stat info {};
  if (::stat(bundle.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  const int code = errno;
  if (code == ENOENT || code == ENOTDIR || code == 0) {
    return std::unexpected(fmt::format(
        "the installed application {} is no longer there: it was moved or removed after "
        "Brackenwolde started",
        path_text(bundle)));
  }
  return std::unexpected(fmt::format("cannot reach the installed application {}: {}",
                                     path_text(bundle), std::strerror(code)));
}

}  // namespace

std::expected<void, std::string> flush_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    const int code = errno;
    if (fd >= 0) ::close(fd);
    return std::unexpected(
        fmt::format("cannot flush {} to disk: {}", path_text(folder), std::strerror(code)));
  }
  ::close(fd);
  return {};
}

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
  auto json = parse_json_strict(body);
  if (!json || !json->is_object()) return std::unexpected("the reply is not a JSON object");
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto found = json->find(key);
    if (found == json->end() || !found->is_string()) return std::nullopt;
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
    if (reply.error() == kHeadersTooLarge) return std::unexpected(transfer_error(reply.error()));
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
  if (file_.empty() || locked_) return;  // a locked file removes itself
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
  if (auto there = find_bundle(settings_.bundle); !there) return std::unexpected(there.error());

  // Beside the bundle, so the package never fills another file system and the install reads
  // it from where it will unpack. Only a file this call created is ever removed.
  auto file = UpdateFile::create(settings_.bundle, UpdateFile::Kind::download);
  if (!file) {
    return std::unexpected(fmt::format("cannot write the package beside {}: {}",
                                       settings_.bundle.string(), file.error()));
  }
  const int out = file->write_fd();
  DownloadedPackage package(std::move(*file), update.version);
  PackageSink sink(out, settings_.max_package_bytes, on_event);
  if (auto received = client->get(update.url, sink, stop); !received) {
    if (stop.stop_requested()) return std::unexpected(kDownloadCancelled);
    return std::unexpected(
        fmt::format("the download failed: {}", transfer_error(std::move(received.error()))));
  }
  // A write the file system could not keep shows here, not as a damaged package later.
  if (::fsync(out) != 0) {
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

std::expected<void, std::string> put_back_bundle(const std::filesystem::path& old_bundle,
                                                 const std::filesystem::path& bundle,
                                                 FolderIdentity installed) {
  // Another copy of the program may have updated the bundle since: its version stays.
  if (identity_of(bundle) != installed) {
    return std::unexpected(fmt::format(
        "the previous version was not put back: {} is no longer the version this update "
        "installed",
        path_text(bundle)));
  }
  if (renameat2(AT_FDCWD, old_bundle.c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) != 0) {
    return std::unexpected(
        fmt::format("cannot put the previous version back: {}", std::strerror(errno)));
  }
  (void)flush_folder(bundle.parent_path());
  return {};
}

std::expected<void, std::string> ReplacedBundle::put_back() {
  return put_back_bundle(old_bundle_, bundle_, installed_);
}

std::expected<ReplacedBundle, std::string> Updater::install(const DownloadedPackage& package,
                                                            std::stop_token stop) const {
  namespace fs = std::filesystem;
  const fs::path& bundle = settings_.bundle;
  std::error_code error;
  if (auto there = find_bundle(bundle); !there) return std::unexpected(there.error());
  const auto free = free_space(bundle.parent_path());
  if (!free) {
    return std::unexpected(
        fmt::format("cannot tell the free space beside {}", bundle.parent_path().string()));
  }
  // Even the listing needs room.
  if (*free < settings_.space_margin_bytes) {
    return std::unexpected(not_enough_space(settings_.space_margin_bytes, *free));
  }
  // Removed with whatever it holds when this returns: on success, the old application.
  auto staging = UpdateFile::create(bundle, UpdateFile::Kind::staging);
  if (!staging) return std::unexpected(staging.error());

  // What the package holds is checked from tar's own listing, as tar writes it, before
  // anything is unpacked: a package past the limits is refused at the entry that passes them.
  UnpackBudget budget({
      .max_bytes = std::max(settings_.unpack_floor_bytes,
                            sat_mul(folder_bytes(bundle), settings_.unpack_bundle_multiple)),
      .max_entries = settings_.max_unpacked_entries,
      .free_bytes = *free,
      .margin_bytes = settings_.space_margin_bytes,
  });
  // Everything below the staging folder is reached through its descriptor, and tar works
  // inside it with relative names: however deep the bundle lies, no name passes the limit.
  const int folder = staging->folder_fd();
  const fs::path here = descriptor_path(folder);
  const std::string package_name = package.file().parent_path() == bundle.parent_path()
                                       ? "../" + package.file().filename().string()
                                       : package.file().string();
  ListingReader reader(here / "listing", budget);
  if (auto listed = run_tar(settings_.unpack_program, folder,
                            {"-t", "-v", "-z", "--numeric-owner", "--quoting-style=escape",
                             "--index-file=listing", "-f", package_name},
                            "read", stop, [&](bool ended) { return reader.read(ended); });
      !listed) {
    return std::unexpected(std::move(listed.error()));
  }
  ::mkdirat(folder, "unpacked", 0700);
  if (auto done = run_tar(settings_.unpack_program, folder,
                          {"-x", "-z", "-f", package_name, "-C", "unpacked", "--no-same-owner",
                           "--no-same-permissions"},
                          "unpacked", stop);
      !done) {
    return std::unexpected(std::move(done.error()));
  }
  // A package always holds the application under its shipped name; it goes in place of the
  // installed one whatever that one is called.
  const std::string shipped = settings_.product_name + ".app";
  const fs::path fresh = here / "unpacked" / shipped;
  if (fs::is_symlink(fresh, error) || !fs::is_directory(fresh, error)) {
    return std::unexpected(fmt::format("the update package holds no {}", shipped));
  }
  if (auto allowed = check_unpacked_bundle(fresh); !allowed) {
    return std::unexpected(fmt::format("the update was refused: {}", allowed.error()));
  }
  if (auto starts = check_program_starts(
          {.bundle = fresh,
           .program_name = settings_.program_name,
           .time_limit = settings_.program_check_limit,
           .version_line = fmt::format("{} {}", settings_.product_name, package.version())},
          stop);
      !starts) {
    if (stop.stop_requested()) return std::unexpected(std::string(kUpdateCancelled));
    return std::unexpected(fmt::format("the update was refused: {}", starts.error()));
  }
  if (stop.stop_requested()) return std::unexpected(std::string(kUpdateCancelled));
  const auto installed = identity_of(fresh);
  if (!installed) return std::unexpected("cannot read the unpacked update");
  if (auto marked = mark_installed(*staging, *installed); !marked) {
    return std::unexpected(std::move(marked.error()));
  }
  // Everything unpacked reaches the disk before the swap makes it the installed application:
  // a power cut afterwards finds whole files, never empty ones.
  if (::syncfs(staging->folder_fd()) != 0) {
    return std::unexpected(
        fmt::format("cannot flush the update to disk: {}", std::strerror(errno)));
  }
  step(InstallStep::unpacked_flushed);
  // One atomic exchange: either the old application or the new one is in place, never neither.
  if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) != 0) {
    return std::unexpected(fmt::format("cannot swap in the update: {}", std::strerror(errno)));
  }
  step(InstallStep::swapped);
  // The swap itself reaches the disk before the previous version may be let go.
  if (auto flushed = flush_folder(bundle.parent_path()); !flushed) {
    (void)ReplacedBundle(std::move(*staging), fresh, bundle, *installed, package.version())
        .put_back();
    return std::unexpected(std::move(flushed.error()));
  }
  step(InstallStep::folder_flushed);
  return ReplacedBundle(std::move(*staging), fresh, bundle, *installed, package.version());
}

void Updater::step(InstallStep done) const {
  if (settings_.on_install_step) settings_.on_install_step(done);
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
  settings.program_name = program.filename().string();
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
