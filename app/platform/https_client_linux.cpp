/*
 * Implements HttpsClient on the libcurl that is loaded at run time. `create` builds one easy
 * handle that carries the built-in roots plus any automation roots, the allowed protocols, the
 * total timeout and the POST header list. `post_json` and the `get` calls set their own options on
 * that same handle, then go through `perform`. `perform` checks the address, wires the body and
 * progress callbacks to a per-call Transfer, and turns the library's code into a result. Options
 * stay on the handle between requests, so the GET path clears the header list a POST installed.
 */
#include <mutex>
#include <utility>

#include "platform/curl_library.hpp"
#include "platform/https_client.hpp"
#include "platform/mozilla_roots.hpp"

namespace bw {

// Owns the easy handle and the header list and frees both when destroyed, so it cannot be copied.
// `lib` refers to the process-wide library, which is never unloaded.
struct HttpsClient::Handle {
  explicit Handle(const CurlLibrary& library) : lib(library) {}
  ~Handle() {
    lib.slist_free_all(json_headers);
    lib.easy_cleanup(curl);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  const CurlLibrary& lib;
  CURL* curl = nullptr;
  curl_slist* json_headers = nullptr;
  HttpsReach reach = HttpsReach::https_only;
  bool unanswered = false;  // the last request's failure came before any reply
  // The library writes its detailed failure text here once CURLOPT_ERRORBUFFER points at it; every
  // CurlOptions batch empties it first.
  char error[CURL_ERROR_SIZE] = {};
};

namespace {

constexpr long kMaxRedirects = 5;

// Guarded by a mutex because `trust_extra_roots_for_automation` and `create` may run on different
// threads.
struct ExtraRoots {
  std::mutex lock;
  std::string pem;
};

ExtraRoots& extra_roots() {
  static ExtraRoots roots;
  return roots;
}

// The library's own words for a failure: the detailed buffer when it wrote one.
std::string describe(const CurlLibrary& lib, const char* detail, CURLcode code) {
  // When the detail buffer is empty, the library's generic text for the code is used instead.
  if (detail != nullptr && detail[0] != '\0') return detail;
  return lib.easy_strerror(code);
}

// Sets a handle's options in turn, stopping at the first the library refuses. It clears the
// error buffer first, so a text left by an earlier request never describes this one.
class CurlOptions {
 public:
  CurlOptions(const CurlLibrary& lib, CURL* curl, char* error)
      : lib_(lib), curl_(curl), error_(error) {
    error_[0] = '\0';
  }

  template <typename Value>
  void set(CURLoption option, Value value) {
    // After the first refusal, later options are skipped, so `code_` keeps the first failing code.
    if (code_ == CURLE_OK) code_ = lib_.easy_setopt(curl_, option, value);
  }
  CURLcode code() const { return code_; }
  // Nothing, or the library's words for the refusal.
  std::expected<void, std::string> result() const {
    if (code_ != CURLE_OK) return std::unexpected(describe(lib_, error_, code_));
    return {};
  }

 private:
  const CurlLibrary& lib_;
  CURL* curl_;
  char* error_;
  CURLcode code_ = CURLE_OK;
};

// Collects a reply in memory, refusing it past the limit (announced or as it arrives).
class CollectingSink final : public HttpsBodySink {
 public:
  explicit CollectingSink(std::size_t limit) : limit_(limit) {}

  std::expected<void, std::string> begin(long status,
                                         std::optional<std::uint64_t> announced) override {
    response_.status = status;
    // An announced length over the limit refuses the reply before any byte is read.
    if (announced && *announced > limit_) return too_large();
    return {};
  }
  std::expected<void, std::string> write(std::span<const char> bytes) override {
    // `body.size()` never exceeds `limit_`, so the subtraction cannot wrap. With a limit of 10 and
    // 8 bytes held, a 3-byte chunk is refused because 3 > 2.
    if (bytes.size() > limit_ - response_.body.size()) return too_large();
    response_.body.append(bytes.data(), bytes.size());
    return {};
  }
  HttpsResponse take() { return std::move(response_); }

 private:
  std::expected<void, std::string> too_large() const {
    return std::unexpected("the server's reply is larger than " + describe_byte_limit(limit_));
  }
  std::size_t limit_;
  HttpsResponse response_;
};

constexpr char kCancelled[] = "the transfer was cancelled";

// The state one transfer's callbacks work on.
struct Transfer {
  const CurlLibrary* lib = nullptr;
  CURL* curl = nullptr;
  HttpsBodySink* sink = nullptr;
  std::stop_token stop;
  bool begun = false;
  std::optional<std::string> refused;  // the sink's error or the stop, which ended the transfer

  // Records the cancellation as the refusal, so `perform` reports kCancelled instead of the
  // library's abort code.
  bool stopped() {
    if (!stop.stop_requested()) return false;
    refused = kCancelled;
    return true;
  }

  bool begin() {
    begun = true;
    long status = 0;
    lib->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    lib->easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> announced;
    // The library reports -1 when there was no usable Content-Length, and then `announced` stays
    // empty.
    if (length >= 0) announced = static_cast<std::uint64_t>(length);
    if (auto started = sink->begin(status, announced); !started) {
      refused = std::move(started.error());
      return false;
    }
    return true;
  }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Returning a count other than `length` makes the library abort the transfer; `refused` keeps
  // the real reason for `perform`.
  if (transfer.stopped()) return 0;
  // The first chunk triggers `begin`, so the sink learns the status before it receives any byte.
  if (!transfer.begun && !transfer.begin()) return 0;
  if (auto written = transfer.sink->write({data, length}); !written) {
    transfer.refused = std::move(written.error());
    return 0;
  }
  return length;
}

// Called about once a second even while nothing arrives, so a stop ends a stalled transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return makes the library abort the transfer.
  return static_cast<Transfer*>(user)->stopped() ? 1 : 0;
}

// Failures that came before the server said anything: it was never reached.
bool unanswered(CURLcode code, long status) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return true;
    case CURLE_OPERATION_TIMEDOUT:
      // A timeout counts as unanswered only when no status line had arrived.
      return status == 0;
    default:
      return false;
  }
}

// Plain http is allowed, where a test asks for it, to the loopback address only.
bool reachable(std::string_view url, HttpsReach reach) {
  if (url.starts_with("https://")) return true;
  if (reach != HttpsReach::also_loopback_http) return false;
  for (std::string_view origin : {"http://127.0.0.1:", "http://127.0.0.1/"}) {
    if (url.starts_with(origin)) return true;
  }
  return false;
}

}  // namespace

std::string describe_byte_limit(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  // 3145728 gives "3 MiB", 1500000 gives "1500000 bytes", and 0 gives "0 bytes".
  if (bytes != 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

HttpsClient::HttpsClient(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
HttpsClient::HttpsClient(HttpsClient&&) noexcept = default;
HttpsClient& HttpsClient::operator=(HttpsClient&&) noexcept = default;
HttpsClient::~HttpsClient() = default;

std::expected<HttpsClient, std::string> HttpsClient::create(std::chrono::milliseconds total_limit,
                                                            HttpsReach reach) {
  ExtraRoots& extra = extra_roots();
  std::string added;
  {
    std::lock_guard guard(extra.lock);
    added = extra.pem;
  }
  // The extra roots are copied under the lock and joined outside it. The newline keeps the last
  // built-in PEM block apart from the added text.
  if (added.empty()) return create_trusting(total_limit, mozilla_root_certificates(), reach);
  std::string roots(mozilla_root_certificates());
  roots.append("\n").append(added);
  return create_trusting(total_limit, roots, reach);
}

// Only clients created afterwards read this; existing handles keep the roots they were given.
void HttpsClient::trust_extra_roots_for_automation(std::string roots_pem) {
  ExtraRoots& extra = extra_roots();
  std::lock_guard guard(extra.lock);
  extra.pem = std::move(roots_pem);
}

std::expected<HttpsClient, std::string> HttpsClient::create_trusting(
    std::chrono::milliseconds total_limit, std::string_view roots_pem, HttpsReach reach) {
  auto library = curl_library();
  if (!library) return std::unexpected(std::move(library.error()));
  const CurlLibrary& lib = **library;
  // The Handle exists before `easy_init`, so every early return below frees whatever was already
  // made.
  auto handle = std::make_unique<Handle>(lib);
  handle->reach = reach;
  handle->curl = lib.easy_init();
  if (handle->curl == nullptr)
    return std::unexpected(std::string("could not create a connection handle"));
  CURL* curl = handle->curl;

  // A POST's header list replaces the library's defaults: the JSON type, no Accept or Expect.
  for (const char* line : {"Content-Type: application/json", "Accept:", "Expect:"}) {
    // On failure the library returns null and leaves the old list intact, so `json_headers`
    // changes only on success and is still freed by the Handle.
    curl_slist* grown = lib.slist_append(handle->json_headers, line);
    if (grown == nullptr)
      return std::unexpected(std::string(lib.easy_strerror(CURLE_OUT_OF_MEMORY)));
    handle->json_headers = grown;
  }

  curl_blob roots{};
  roots.data = const_cast<char*>(roots_pem.data());
  roots.len = roots_pem.size();
  // With CURL_BLOB_COPY the library keeps its own copy, so `roots_pem`, which may be a temporary
  // built in `create`, can go away after this call.
  roots.flags = CURL_BLOB_COPY;

  CurlOptions options(lib, curl, handle->error);
  options.set(CURLOPT_ERRORBUFFER, handle->error);
  // Keeps the library from using signals for its timeouts, as a program with several threads
  // needs.
  options.set(CURLOPT_NOSIGNAL, 1L);
  options.set(CURLOPT_PROTOCOLS_STR, reach == HttpsReach::https_only ? "https" : "http,https");
  // Redirects may lead to https only, even when plain loopback http is allowed for the first
  // request.
  options.set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Off for POSTs; the GET path turns following on for its own request.
  options.set(CURLOPT_FOLLOWLOCATION, 0L);
  options.set(CURLOPT_TIMEOUT_MS, static_cast<long>(total_limit.count()));
  // Only the built-in roots: no certificate file or folder of the system is read.
  options.set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  options.set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  options.set(CURLOPT_CAINFO_BLOB, &roots);
  options.set(CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 requires the certificate to match the host name, not merely to exist.
  options.set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (auto set = options.result(); !set) return std::unexpected(std::move(set.error()));
  return HttpsClient(std::move(handle));
}

std::expected<void, std::string> HttpsClient::perform(const std::string& url, HttpsBodySink& sink,
                                                      std::stop_token stop) {
  // Reset first, so a refused address or a success never reports the previous request's outcome.
  handle_->unanswered = false;
  if (!reachable(url, handle_->reach)) {
    return std::unexpected("only https addresses can be reached: " + url);
  }
  const CurlLibrary& lib = handle_->lib;
  CURL* curl = handle_->curl;
  Transfer transfer;
  transfer.lib = &lib;
  transfer.curl = curl;
  transfer.sink = &sink;
  transfer.stop = std::move(stop);
  CurlOptions options(handle_->lib, handle_->curl, handle_->error);
  options.set(CURLOPT_URL, url.c_str());
  options.set(CURLOPT_WRITEFUNCTION, &on_body);
  options.set(CURLOPT_WRITEDATA, &transfer);
  options.set(CURLOPT_XFERINFOFUNCTION, &on_progress);
  options.set(CURLOPT_XFERINFODATA, &transfer);
  // The progress callback runs only when a stop can actually be requested.
  options.set(CURLOPT_NOPROGRESS, transfer.stop.stop_possible() ? 0L : 1L);
  CURLcode code = options.code();
  if (code == CURLE_OK) code = lib.easy_perform(curl);
  // A sink refusal or a stop is checked before the code, because the library reports both only as
  // an aborted write or callback.
  if (transfer.refused) return std::unexpected(std::move(*transfer.refused));
  if (code != CURLE_OK) {
    long status = 0;
    lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    handle_->unanswered = unanswered(code, status);
    // The library runs "out of memory" on a header past its limit, after the status line.
    if (code == CURLE_OUT_OF_MEMORY && status != 0) {
      return std::unexpected(std::string(kHeadersTooLarge));
    }
    return std::unexpected(describe(lib, handle_->error, code));
  }
  // A successful reply with an empty body never reaches `on_body`, so the sink's `begin` is called
  // here and its refusal returned.
  if (!transfer.begun && !transfer.begin()) return std::unexpected(std::move(*transfer.refused));
  return {};
}

std::expected<HttpsResponse, std::string> HttpsClient::post_json(const std::string& url,
                                                                 std::string_view body,
                                                                 std::size_t reply_limit) {
  CurlOptions options(handle_->lib, handle_->curl, handle_->error);
  options.set(CURLOPT_POST, 1L);
  options.set(CURLOPT_HTTPHEADER, handle_->json_headers);
  // An empty view may carry a null `data()`, so "" is passed instead. The explicit size means
  // `body` need not be NUL-terminated; the library reads it during `perform`, inside this call.
  options.set(CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
  options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  if (auto set = options.result(); !set) return std::unexpected(std::move(set.error()));
  CollectingSink sink(reply_limit);
  if (auto done = perform(url, sink); !done) return std::unexpected(std::move(done.error()));
  return sink.take();
}

std::expected<HttpsResponse, std::string> HttpsClient::get(const std::string& url,
                                                           std::size_t reply_limit) {
  CollectingSink sink(reply_limit);
  // The cast picks the streaming overload, which then runs without a stop token.
  if (auto done = get(url, static_cast<HttpsBodySink&>(sink)); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return sink.take();
}

std::expected<void, std::string> HttpsClient::get(const std::string& url, HttpsBodySink& sink,
                                                  std::stop_token stop) {
  CurlOptions options(handle_->lib, handle_->curl, handle_->error);
  options.set(CURLOPT_HTTPGET, 1L);
  // A null list removes the JSON headers a previous POST left on the handle.
  options.set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  options.set(CURLOPT_FOLLOWLOCATION, 1L);
  options.set(CURLOPT_MAXREDIRS, kMaxRedirects);
  if (auto set = options.result(); !set) return std::unexpected(std::move(set.error()));
  return perform(url, sink, std::move(stop));
}

std::expected<void, std::string> HttpsClient::end_when_slower_than(std::uint32_t bytes_per_second,
                                                                   std::chrono::seconds window) {
  CurlOptions options(handle_->lib, handle_->curl, handle_->error);
  // These limits stay on the handle for every later request of this client.
  options.set(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(bytes_per_second));
  options.set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(window.count()));
  return options.result();
}

bool HttpsClient::last_request_unanswered() const { return handle_->unanswered; }

}  // namespace bw
