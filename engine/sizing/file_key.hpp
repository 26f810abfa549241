#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace bw {

// One file on the disk, whatever name it is met by.
struct FileKey {
  dev_t device;
  ino_t inode;
  bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
  std::size_t operator()(const FileKey& key) const {
    return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(key.inode) *
                                          0x9E3779B97F4A7C15ULL ^
                                      static_cast<std::uint64_t>(key.device));
  }
};

}  // namespace bw
