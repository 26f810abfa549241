#include <curl/curl.h>

#include <mutex>
#include <utility>

#include "platform/https_client.hpp"
#include "platform/mozilla_roots.hpp"

namespace bw {

struct HttpsClient::Handle {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  ~Handle() {
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
  }
};

namespace {

struct ExtraRoots {
  std::mutex lock;
  std::string pem;
};

ExtraRoots& extra_roots() {
  static ExtraRoots roots;
  return roots;
}

void init_library_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// The library's own words for a failure: the detailed buffer when it wrote one.
std::string describe(const char* detail, CURLcode code) {
  if (detail != nullptr && detail[0] != '\0') return detail;
  return curl_easy_strerror(code);
}

}  // namespace

HttpsClient::HttpsClient(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
HttpsClient::HttpsClient(HttpsClient&&) noexcept = default;
HttpsClient& HttpsClient::operator=(HttpsClient&&) noexcept = default;
HttpsClient::~HttpsClient() = default;

std::expected<HttpsClient, std::string> HttpsClient::create(std::chrono::milliseconds total_limit) {
  ExtraRoots& extra = extra_roots();
  std::string added;
  {
    std::lock_guard guard(extra.lock);
    added = extra.pem;
  }
  if (added.empty()) return create_trusting(total_limit, mozilla_root_certificates());
  std::string roots(mozilla_root_certificates());
  roots.append("\n").append(added);
  return create_trusting(total_limit, roots);
}

void HttpsClient::trust_extra_roots_for_automation(std::string roots_pem) {
  ExtraRoots& extra = extra_roots();
  std::lock_guard guard(extra.lock);
  extra.pem = std::move(roots_pem);
}

std::expected<HttpsClient, std::string> HttpsClient::create_trusting(
    std::chrono::milliseconds total_limit, std::string_view roots_pem) {
  init_library_once();
  auto handle = std::make_unique<Handle>();
  handle->curl = curl_easy_init();
  if (handle->curl == nullptr)
    return std::unexpected(std::string("could not create a connection handle"));
  CURL* curl = handle->curl;

  // The header list replaces the library's defaults: the JSON type, and no Accept or Expect.
  for (const char* line : {"Content-Type: application/json", "Accept:", "Expect:"}) {
    curl_slist* grown = curl_slist_append(handle->headers, line);
    if (grown == nullptr)
      return std::unexpected(std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    handle->headers = grown;
  }

  curl_blob roots{};
  roots.data = const_cast<char*>(roots_pem.data());
  roots.len = roots_pem.size();
  roots.flags = CURL_BLOB_COPY;

  CURLcode code = CURLE_OK;
  auto set = [&](auto option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_ERRORBUFFER, handle->error);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(total_limit.count()));
  set(CURLOPT_HTTPHEADER, handle->headers);
  // Only the built-in roots: no certificate file or folder of the system is read.
  set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  set(CURLOPT_CAINFO_BLOB, &roots);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (code != CURLE_OK) return std::unexpected(describe(handle->error, code));
  return HttpsClient(std::move(handle));
}

std::expected<HttpsResponse, std::string> HttpsClient::post_json(const std::string& url,
                                                                 std::string_view body) {
  CURL* curl = handle_->curl;
  HttpsResponse response;
  handle_->error[0] = '\0';
  CURLcode code = CURLE_OK;
  auto set = [&](auto option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_POST, 1L);
  set(CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
  set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  set(CURLOPT_WRITEFUNCTION, &append_body);
  set(CURLOPT_WRITEDATA, &response.body);
  if (code == CURLE_OK) code = curl_easy_perform(curl);
  if (code != CURLE_OK) return std::unexpected(describe(handle_->error, code));
  if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status) != CURLE_OK) {
    return std::unexpected(describe(handle_->error, CURLE_BAD_FUNCTION_ARGUMENT));
  }
  return response;
}

}  // namespace bw
