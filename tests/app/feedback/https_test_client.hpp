#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "platform/https_client.hpp"

namespace bw {

// The tests' way to a client that trusts their own root instead of the built-in set.
class HttpsClientTestAccess {
 public:
  static std::expected<HttpsClient, std::string> create_trusting(
      std::chrono::milliseconds total_limit, const std::string& roots_pem) {
    return HttpsClient::create_trusting(total_limit, roots_pem);
  }
};

}  // namespace bw
