#pragma once
// The one HTTPS client of the program: feedback, the update check and the update download all
// go through it. Each client owns one connection handle and is made for one call; the server
// is checked against the root certificates built into the program, never against the system's
// trust store, and every request ends within the client's time limit. Every body read is
// bounded: a reply is either collected up to a limit or streamed to a sink that decides.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace bw {

struct HttpsResponse {
  long status = 0;
  std::string body;  // the bytes as received
};

// Where a streamed body goes. `begin` is called once, before the first byte (or at the end of an
// empty body), with the status and the announced length when the server gave one; an error
// from either call stops the transfer and becomes the request's error.
class HttpsBodySink {
 public:
  virtual ~HttpsBodySink() = default;
  virtual std::expected<void, std::string> begin(long status,
                                                 std::optional<std::uint64_t> announced) = 0;
  virtual std::expected<void, std::string> write(std::span<const char> bytes) = 0;
};

// Which addresses a client may reach: https anywhere, or (for tests) plain http to 127.0.0.1.
enum class HttpsReach { https_only, also_loopback_http };

class HttpsClient {
 public:
  // A client whose whole request (connection, TLS, sending and reading) must end within
  // `total_limit`. Fails with the library's description when no handle can be made.
  static std::expected<HttpsClient, std::string> create(std::chrono::milliseconds total_limit,
                                                        HttpsReach reach = HttpsReach::https_only);

  // Adds roots to the built-in set for every client made afterwards. Only a program started
  // for automation calls it, so that end-to-end tests can reach a local service.
  static void trust_extra_roots_for_automation(std::string roots_pem);

  HttpsClient(HttpsClient&&) noexcept;
  HttpsClient& operator=(HttpsClient&&) noexcept;
  ~HttpsClient();

  // POSTs `body` with the one header "Content-Type: application/json"; no redirects, no
  // retries. Any answer from the server is a response, whatever its status; a failure to
  // connect, verify, send or read gives the library's description, and a reply longer than
  // `reply_limit` bytes is refused.
  std::expected<HttpsResponse, std::string> post_json(const std::string& url, std::string_view body,
                                                      std::size_t reply_limit);

  // GETs `url` (following at most five redirects, to https only) and collects the reply up to
  // `reply_limit` bytes.
  std::expected<HttpsResponse, std::string> get(const std::string& url, std::size_t reply_limit);

  // GETs `url` and streams the body to `sink`. A stop requested through `stop` ends the
  // transfer within about a second, with the error "the transfer was cancelled".
  std::expected<void, std::string> get(const std::string& url, HttpsBodySink& sink,
                                       std::stop_token stop = {});

  // From now on a request also ends when it moves fewer than `bytes_per_second` on average
  // over `window` (whole seconds), so a stalled transfer ends long before the total limit.
  std::expected<void, std::string> end_when_slower_than(std::uint32_t bytes_per_second,
                                                        std::chrono::seconds window);

  // Whether the last request failed before the server answered at all: no connection could be
  // made, the name was not resolved, or the time ran out before the reply began.
  bool last_request_unanswered() const;

 private:
  struct Handle;
  explicit HttpsClient(std::unique_ptr<Handle> handle);
  std::expected<void, std::string> perform(const std::string& url, HttpsBodySink& sink,
                                           std::stop_token stop = {});

  // Tests trust a root of their own through this; the program itself has no way to reach it.
  friend class HttpsClientTestAccess;
  static std::expected<HttpsClient, std::string> create_trusting(
      std::chrono::milliseconds total_limit, std::string_view roots_pem,
      HttpsReach reach = HttpsReach::https_only);

  std::unique_ptr<Handle> handle_;
};

// A reply whose headers pass the library's limit fails with this text.
inline constexpr std::string_view kHeadersTooLarge = "the server sent headers too large to read";

// "1 MiB" for a whole number of mebibytes, else the byte count: how limits are named in errors.
std::string describe_byte_limit(std::uint64_t bytes);

// The standard reason phrase of an HTTP status code; empty when the code has none.
std::string_view http_reason_phrase(long status);

}  // namespace bw
