#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "policy/protected_paths.hpp"

namespace bw {

// The shared places of the machine, by kind. The system's own by default; tests build their
// own stand-ins.
struct SharedPlaces {
  // Temporary folders every user writes to: each, and every folder directly inside it.
  std::vector<std::filesystem::path> temporary = {"/tmp", "/var/tmp", "/private/tmp"};
  // Folders whose entries are volumes: each, and every folder directly inside it.
  std::vector<std::filesystem::path> volume_roots = {"/mnt", "/media", "/Volumes"};
  // Folders that hold the users' homes: everything below them belongs to some user.
  std::vector<std::filesystem::path> home_parents = {"/home", "/Users"};
  // Homes of their own (the administrator's).
  std::vector<std::filesystem::path> homes = {"/root"};
};

// What an item's place must be.
enum class PlaceKind { any, folder };

// Which protected-place rule applies: the whole policy, or the large-file search's, which opens
// the files inside the media folders.
enum class PlaceRule { whole, media_open };

// The one check of an item's place, whatever named it (a default path, a variable, a tool's
// answer, an application's support location), at the scan and again at the clean. The place's
// real path (every link resolved) when it is one the system may offer and act on: it exists,
// is of `kind`, is not protected, is neither the home folder nor a folder that holds it or one
// of its protected places, belongs to the user running the program and is no mount point; and
// outside the home folder it is not a shared or system folder (a temporary folder or one
// directly inside it, a volume root or a volume, anything in another user's home, a folder
// anyone may write to, a folder less than two components deep). Else why not, naming the place.
std::expected<std::filesystem::path, std::string> trusted_place(
    const std::filesystem::path& path, PlaceKind kind, const ProtectedPolicy& policy,
    PlaceRule rule = PlaceRule::whole, const SharedPlaces& places = SharedPlaces{});

}  // namespace bw
