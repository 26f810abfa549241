#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace bw::testing {

// A fresh temporary folder, removed with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// Removes a test's folder with everything in it, permissions it left off given back first.
void remove_temp_tree(const std::filesystem::path& path);

// Sets an environment variable for the life of the object (nullopt unsets it) and puts the
// old value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// A temporary home folder: HOME points at it while the object lives.
class TempHome {
 public:
  TempHome();
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return dir_ / rel; }

 private:
  TempDir dir_;
  ScopedEnv home_;
};

}  // namespace bw::testing
