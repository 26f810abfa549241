#include <cstdlib>

#include "catalog/scan_helpers.hpp"
#include "package_caches/asked_tools.hpp"
#include "package_caches/cache_steps.hpp"
#include "package_caches/package_caches.hpp"
#include "support/home.hpp"

namespace bw {

using std::filesystem::path;

std::vector<path> yarn_cache_paths() {
  if (auto folder = variable_step("YARN_CACHE_FOLDER")) return as_list(folder);
  if (auto folder = tool_step("yarn", {"cache", "dir"})) return as_list(folder);
  return as_list(home_default_step({"Library/Caches/Yarn", ".cache/yarn", ".yarn/berry/cache"}));
}

std::vector<path> bun_cache_paths() { return as_list(home_default_step({".bun/install/cache"})); }

std::vector<path> deno_cache_paths() {
  if (auto folder = variable_step("DENO_DIR")) return as_list(folder);
  return as_list(home_default_step({"Library/Caches/deno", ".cache/deno"}));
}

std::vector<path> cargo_cache_paths() {
  // CARGO_HOME is taken as raw bytes and not tested itself: only the two caches inside count,
  // each where it can be a cache of its own. A relative value names no folder.
  const char* cargo_home = std::getenv("CARGO_HOME");
  const path base = cargo_home != nullptr ? path(cargo_home) : home_dir() / ".cargo";
  if (!base.is_absolute()) return {};
  return all_existing({base / "registry/cache", base / "git/db"});
}

std::vector<path> go_cache_paths() {
  // go's answers are candidates as they are: one naming a missing folder drops out below
  // rather than letting the defaults in.
  const path home = home_dir();
  std::vector<path> candidates;
  if (auto build_cache = tool_answer("go", {"env", "GOCACHE"})) {
    candidates.emplace_back(*build_cache);
  } else {
    candidates.push_back(home / "Library/Caches/go-build");
    candidates.push_back(home / ".cache/go-build");
  }
  if (auto module_cache = tool_answer("go", {"env", "GOMODCACHE"})) {
    candidates.emplace_back(*module_cache);
  } else {
    candidates.push_back(home / "go/pkg/mod");
  }
  return all_existing(candidates);
}

std::vector<path> maven_cache_paths() { return as_list(home_default_step({".m2/repository"})); }

std::vector<path> ivy_cache_paths() {
  const path home = home_dir();
  return all_existing({home / ".ivy2/cache", home / ".sbt/boot", home / ".sbt/1.0/zinc"});
}

std::vector<path> composer_cache_paths() {
  if (auto folder = variable_step("COMPOSER_CACHE_DIR")) return as_list(folder);
  return as_list(home_default_step({"Library/Caches/composer", ".cache/composer"}));
}

std::vector<path> nuget_cache_paths() {
  if (auto folder = variable_step("NUGET_PACKAGES")) return as_list(folder);
  return as_list(home_default_step({".nuget/packages"}));
}

std::vector<path> swiftpm_cache_paths() {
  const path home = home_dir();
  return existing_distinct_paths(home / "Library/Caches/org.swift.swiftpm",
                                 home / ".swiftpm/cache");
}

}  // namespace bw
