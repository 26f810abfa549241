#pragma once
// What the application's URI scheme answers for one request path: the asset bytes, their
// MIME type, and for HTML pages the content security policy with the shell's script hash and
// the style nonce, which is also filled into the page's placeholder.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.hpp"

namespace bw {

struct AssetResponse {
  std::vector<std::uint8_t> body;
  std::string_view mime_type;
  std::optional<std::string> content_security_policy;  // HTML pages only
};

// The MIME type by file extension; "application/octet-stream" for unknown ones.
std::string_view mime_type_for(std::string_view path);

// `policy` with the script hashes added to script-src and 'nonce-<nonce>' to style-src.
std::string content_security_policy(std::string_view policy,
                                    std::span<const std::string> script_hashes,
                                    std::string_view style_nonce);

// nullopt when the table has no entry for exactly `path`.
std::optional<AssetResponse> serve_asset(const AssetTable& assets, const SecurityConfig& security,
                                         std::string_view shell_script_hash, std::string_view path,
                                         std::string_view style_nonce);

// A fresh nonce: 16 random bytes in Base64.
std::string new_style_nonce();

}  // namespace bw
