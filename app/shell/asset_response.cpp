/*
 * Answers a request path from the asset table by exact lookup, with a MIME type chosen by the
 * path's suffix. HTML pages also get a content security policy. It is built from the configured
 * policy by adding the shell's script hash, then the page's own script hashes, to script-src, and
 * the style nonce to style-src. The same nonce replaces every placeholder in the page body, so the
 * page's styles carry the nonce the policy allows. Other assets go out unchanged with no policy.
 */
#include "shell/asset_response.hpp"

#include <array>
#include <utility>

#include "crypto/base64.hpp"
#include "crypto/random.hpp"

namespace bw {
namespace {

bool is_html(std::string_view path) { return path.ends_with(".html"); }

// Appends `extra` to the directive `name` of `policy`, or adds the directive when missing.
std::string add_sources(std::string policy, std::string_view name, std::string_view extra) {
  // With nothing to add, the policy comes back unchanged rather than gaining an empty directive.
  if (extra.empty()) return policy;
  std::size_t start = 0;
  // Walks the policy one ';'-separated directive at a time, skipping leading spaces. A trailing
  // ';' ends the loop, because start then equals the size.
  while (start < policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string::npos) end = policy.size();
    const std::size_t first = policy.find_first_not_of(' ', start);
    if (first < end) {
      const std::string_view directive(policy.data() + first, end - first);
      // A directive matches only on its whole name, either alone or followed by a space, so
      // "script-src-elem" does not match "script-src".
      if (directive == name ||
          (directive.starts_with(name) && directive.substr(name.size()).starts_with(' '))) {
        // Built by appending: g++ warns falsely about an overlap in `" " + text` at -O3.
        std::string sources(" ");
        sources += extra;
        // Inserts before any trailing spaces of the directive. For "script-src 'self'; style-src
        // x" with extra "'sha256-A'", the result is "script-src 'self' 'sha256-A'; style-src x".
        policy.insert(policy.find_last_not_of(' ', end - 1) + 1, sources);
        return policy;
      }
    }
    start = end + 1;
  }
  // No directive matched, so a new one is appended. For example, "default-src 'self'" becomes
  // "default-src 'self'; style-src 'nonce-N'".
  policy += "; ";
  policy += name;
  policy += ' ';
  policy += extra;
  return policy;
}

// Replaces every occurrence of `placeholder` in `body` by `value`.
std::vector<std::uint8_t> fill_placeholder(const std::vector<std::uint8_t>& body,
                                           std::string_view placeholder, std::string_view value) {
  std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  std::vector<std::uint8_t> out;
  out.reserve(body.size());
  std::size_t pos = 0;
  // An empty placeholder would be found at the same position forever, so the loop never runs for
  // it and the body is copied whole.
  while (!placeholder.empty()) {
    auto found = text.find(placeholder, pos);
    if (found == std::string_view::npos) break;
    out.insert(out.end(), body.begin() + static_cast<std::ptrdiff_t>(pos),
               body.begin() + static_cast<std::ptrdiff_t>(found));
    out.insert(out.end(), value.begin(), value.end());
    // Occurrences are replaced left to right without overlap, and the search resumes after the
    // replaced text.
    pos = found + placeholder.size();
  }
  // Copies the tail after the last match, or the whole body when nothing matched.
  out.insert(out.end(), body.begin() + static_cast<std::ptrdiff_t>(pos), body.end());
  return out;
}

}  // namespace

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes = {{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".jpg", "image/jpeg"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
      {".map", "application/json"},
  }};
  for (auto [extension, type] : kTypes) {
    // Matching is case-sensitive, so "PAGE.HTML" falls through to application/octet-stream.
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

std::string content_security_policy(std::string_view policy,
                                    std::span<const std::string> script_hashes,
                                    std::string_view style_nonce) {
  std::string hashes;
  for (const auto& hash : script_hashes) {
    // Hashes are joined by single spaces into one source list for one insertion.
    if (!hashes.empty()) hashes += ' ';
    hashes += hash;
  }
  std::string result = add_sources(std::string(policy), "script-src", hashes);
  return add_sources(std::move(result), "style-src", "'nonce-" + std::string(style_nonce) + "'");
}

std::optional<AssetResponse> serve_asset(const AssetTable& assets, const SecurityConfig& security,
                                         std::string_view shell_script_hash, std::string_view path,
                                         std::string_view style_nonce) {
  auto bytes = assets.lookup(path);
  if (!bytes) return std::nullopt;
  AssetResponse response{
      .body = std::move(*bytes), .mime_type = mime_type_for(path), .content_security_policy = {}};
  if (is_html(path)) {
    std::vector<std::string> hashes{std::string(shell_script_hash)};
    // The shell's hash comes first, because the injected bridge script runs on every page.
    for (auto page_hash : assets.page_script_hashes(path)) hashes.emplace_back(page_hash);
    response.content_security_policy = content_security_policy(security.csp, hashes, style_nonce);
    // The placeholder is filled only in HTML, the same pages whose policy names this nonce.
    response.body = fill_placeholder(response.body, security.style_nonce_placeholder, style_nonce);
  }
  return response;
}

std::string new_style_nonce() {
  std::array<std::uint8_t, 16> bytes{};
  random_bytes(bytes);
  return base64_encode(bytes);
}

}  // namespace bw
