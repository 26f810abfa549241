#pragma once
// A client for one HTTPS request with a JSON body. Each client owns one connection handle and
// is made for one call; the server is checked against the root certificates built into the
// program, never against the system's trust store.

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace bw {

struct HttpsResponse {
  long status = 0;
  std::string body;  // the bytes as received
};

class HttpsClient {
 public:
  // A client whose whole request (connection, TLS, sending and reading) must end within
  // `total_limit`. Fails with the library's description when no handle can be made.
  static std::expected<HttpsClient, std::string> create(std::chrono::milliseconds total_limit);

  // Adds roots to the built-in set for every client made afterwards. Only a program started
  // for automation calls it, so that end-to-end tests can reach a local service.
  static void trust_extra_roots_for_automation(std::string roots_pem);

  HttpsClient(HttpsClient&&) noexcept;
  HttpsClient& operator=(HttpsClient&&) noexcept;
  ~HttpsClient();

  // POSTs `body` with the one header "Content-Type: application/json"; no redirects, no
  // retries, https only. Any answer from the server is a response, whatever its status; a
  // failure to connect, verify, send or read gives the library's description.
  std::expected<HttpsResponse, std::string> post_json(const std::string& url,
                                                      std::string_view body);

 private:
  struct Handle;
  explicit HttpsClient(std::unique_ptr<Handle> handle);

  // Tests trust a root of their own through this; the program itself has no way to reach it.
  friend class HttpsClientTestAccess;
  static std::expected<HttpsClient, std::string> create_trusting(
      std::chrono::milliseconds total_limit, std::string_view roots_pem);

  std::unique_ptr<Handle> handle_;
};

// The standard reason phrase of an HTTP status code; empty when the code has none.
std::string_view http_reason_phrase(long status);

}  // namespace bw
