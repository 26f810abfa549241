#include "shell/updater/updater.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <curl/curl.h>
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

struct Transfer {
  std::vector<std::uint8_t> body;
  const std::function<void(const DownloadEvent&)>* on_event = nullptr;
  CURL* curl = nullptr;
  bool started = false;
  std::size_t limit = 0;  // 0: no limit
  bool over_limit = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  if (transfer.limit != 0 && transfer.body.size() + length > transfer.limit) {
    transfer.over_limit = true;
    return 0;
  }
  if (transfer.on_event != nullptr) {
    if (!transfer.started) {
      transfer.started = true;
      curl_off_t total = -1;
      curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
      DownloadStarted started;
      if (total >= 0) started.content_length = static_cast<std::uint64_t>(total);
      (*transfer.on_event)(started);
    }
    (*transfer.on_event)(DownloadProgress{length});
  }
  transfer.body.insert(transfer.body.end(), data, data + length);
  return length;
}

struct GetResult {
  long status = 0;
  std::vector<std::uint8_t> body;
};

std::expected<GetResult, std::string> http_get(
    const std::string& url, const UpdaterSettings& settings, long timeout, std::size_t limit,
    const std::function<void(const DownloadEvent&)>* on_event) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return std::unexpected("the network library could not start");
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected("the network library could not start");
  Transfer transfer;
  transfer.on_event = on_event;
  transfer.curl = curl.get();
  transfer.limit = limit;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, settings.protocols.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, settings.protocols.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, timeout);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT,
                   ("Brackenwolde/" + settings.current_version).c_str());
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
  CURLcode code = curl_easy_perform(curl.get());
  if (transfer.over_limit) return std::unexpected("the update service's reply is too large");
  if (code != CURLE_OK) {
    return std::unexpected(fmt::format("{}", error[0] != '\0' ? error : curl_easy_strerror(code)));
  }
  GetResult result;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &result.status);
  result.body = std::move(transfer.body);
  if (on_event != nullptr) {
    if (!transfer.started) (*on_event)(DownloadStarted{std::uint64_t{0}});
  }
  return result;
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
  // A manifest is small; a reply past this is not one.
  constexpr std::size_t kManifestLimit = 1 << 20;
  auto reply = http_get(update_endpoint(settings_), settings_, settings_.timeout_seconds,
                        kManifestLimit, nullptr);
  if (!reply) return std::unexpected(reply.error());
  std::string_view body(reinterpret_cast<const char*>(reply->body.data()), reply->body.size());
  return parse_update_reply(reply->status, body, settings_.current_version);
}

std::expected<std::vector<std::uint8_t>, std::string> Updater::download(
    const UpdateInfo& update, const std::function<void(const DownloadEvent&)>& on_event) const {
  auto key = parse_minisign_public_key(settings_.pubkey);
  if (!key) return std::unexpected(key.error());
  auto reply = http_get(update.url, settings_, settings_.download_timeout_seconds, 0, &on_event);
  if (!reply) return std::unexpected(fmt::format("the download failed: {}", reply.error()));
  if (reply->status != 200) {
    return std::unexpected(fmt::format("the download failed with status {}", reply->status));
  }
  on_event(DownloadFinished{});
  if (auto verified = verify_minisign(reply->body, update.signature, *key); !verified) {
    return std::unexpected(fmt::format("the update was refused: {}", verified.error()));
  }
  return std::move(reply->body);
}

std::expected<void, std::string> Updater::install(const std::vector<std::uint8_t>& package) const {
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
  fs::path archive = staging / "package.tar.gz";
  std::string_view bytes(reinterpret_cast<const char*>(package.data()), package.size());
  if (auto written = write_whole_file(archive, bytes); !written) {
    cleanup();
    return std::unexpected(fmt::format("cannot write the package: {}", written.error().message()));
  }
  fs::path unpacked = staging / "unpacked";
  fs::create_directory(unpacked, error);
  auto child = ChildProcess::spawn(ProcessSpec{
      .program = kUnpackProgram,
      .args = {"-x", "-z", "-f", archive.string(), "-C", unpacked.string(), "--no-same-owner"},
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

}  // namespace bw
