/*
 * Implements the textual path forms. for_each_component splits a path into components, and
 * normalize_path_text and component_form rebuild it: the first applies ".." by popping the last
 * name, the second keeps it. is_normal_path_text and normal_path_within expect texts already in
 * normal form, so path_within normalizes both sides first.
 */
#include "policy/path_lexical.hpp"

#include <cstddef>

namespace bw {
namespace {

// Calls `visit(component)` for each component: "/" for the root, "." only for the leading
// current-folder mark of a relative path, then ".." and plain names.
template <typename Visit>
void for_each_component(std::string_view path, Visit&& visit) {
  std::size_t pos = 0;
  if (!path.empty() && path.front() == '/') {
    visit(std::string_view("/"));
    while (pos < path.size() && path[pos] == '/') ++pos;
  } else if (path == "." || path.starts_with("./")) {
    visit(std::string_view("."));
    // Starting on the "/" after the dot makes it an empty piece that is skipped. For "." alone,
    // pos equals the size and the loop does not run.
    pos = 1;
  }
  while (pos < path.size()) {
    // find gives npos when no "/" is left, and min turns that into the end of the text.
    const std::size_t end = std::min(path.find('/', pos), path.size());
    const std::string_view piece = path.substr(pos, end - pos);
    if (!piece.empty() && piece != ".") visit(piece);
    pos = end + 1;
  }
}

void pop_last_component(std::string& out) {
  // There is nothing to pop at the root or on an empty result, so "/.." stays "/" and ".." alone
  // gives an empty text.
  if (out.empty() || out == "/") return;
  const std::size_t slash = out.rfind('/');
  if (slash == std::string::npos) {
    out.clear();
  } else {
    // A slash at index 0 is the root: "/a" pops to "/", while "/a/b" pops to "/a".
    out.resize(slash == 0 ? 1 : slash);
  }
}

void append_component(std::string& out, std::string_view name) {
  // No separator is added right after the root's "/" or at the start of a relative result.
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
}

}  // namespace

std::string normalize_path_text(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for_each_component(path, [&](std::string_view c) {
    if (c == "/") {
      out.push_back('/');
    } else if (c == ".") {
      // nothing
    } else if (c == "..") {
      pop_last_component(out);
    } else {
      append_component(out, c);
    }
  });
  return out;
}

std::filesystem::path normalize_path(const std::filesystem::path& path) {
  return normalize_path_text(path.native());
}

bool is_normal_path_text(std::string_view path) {
  if (path == "/") return true;
  std::size_t pos = path.starts_with('/') ? 1 : 0;
  // The loop also runs with pos equal to the size, to look at the piece after a trailing "/". An
  // empty piece there, or from "//", means the text is not normal, except when the text itself is
  // empty.
  while (pos <= path.size()) {
    const std::size_t end = std::min(path.find('/', pos), path.size());
    const std::string_view piece = path.substr(pos, end - pos);
    if (piece.empty()) return path.empty();
    if (piece == "." || piece == "..") return false;
    pos = end + 1;
  }
  return true;
}

bool normal_path_within(std::string_view base, std::string_view path) {
  // An empty base holds every path.
  if (base.empty()) return true;
  if (!path.starts_with(base)) return false;
  // Beyond equal texts, the character after base must be a separator, so "/a/b" does not hold
  // "/a/bc". A base ending in "/" is the root, e.g. "/" holds "/x".
  return path.size() == base.size() || base.back() == '/' || path[base.size()] == '/';
}

bool path_within(const std::filesystem::path& base, const std::filesystem::path& path) {
  return normal_path_within(normalize_path_text(base.native()), normalize_path_text(path.native()));
}

std::string component_form(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for_each_component(path, [&](std::string_view c) {
    if (c == "/") {
      out.push_back('/');
    } else {
      append_component(out, c);
    }
  });
  return out;
}

std::string without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

}  // namespace bw
