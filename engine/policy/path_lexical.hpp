#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace bw {

// Lexical path helpers. Components follow the usual POSIX reading: repeated separators and
// interior "." are not components, a trailing separator adds nothing, and a leading "." of a
// relative path is kept as "current folder". Nothing here touches the file system.

// Drops ".", applies ".." to what came before (nothing happens at the root or on an empty
// result), joins the remaining names with one "/". Links are not resolved.
std::filesystem::path normalize_path(const std::filesystem::path& path);
std::string normalize_path_text(std::string_view path);

// True when `path` already has the form normalize_path gives, so callers can skip copying.
bool is_normal_path_text(std::string_view path);

// True when `path` lies inside or equals `base`, both normalised, compared component by
// component (/a/bc is not inside /a/b; trailing separators do not matter).
bool path_within(const std::filesystem::path& base, const std::filesystem::path& path);

// The same test for two texts already in normal form.
bool normal_path_within(std::string_view base, std::string_view path);

// The path rebuilt from its components, without resolving "..": two paths are equal component
// by component exactly when their component forms are equal. Unlike normalize_path it keeps
// "..": through a link, "a/link/.." is the parent of the link's target, not "a", so keys and
// names that must stand for what is on disk (size cache, display names) use this form.
std::string component_form(std::string_view path);

// The path less its trailing slashes ("/" stays "/"). The system follows a link named with a
// trailing slash, so anything that must not pass through a link it is given drops them first.
std::string without_trailing_slashes(std::string_view path);

inline bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  return component_form(a.native()) == component_form(b.native());
}

}  // namespace bw
