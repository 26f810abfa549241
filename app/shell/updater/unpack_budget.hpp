#pragma once
// How much an update may unpack to, checked line by line from tar's listing while tar still
// lists, so a package that would fill the volume or take minutes is refused at once.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

struct UnpackLimits {
  std::uint64_t max_bytes = 0;
  std::uint64_t max_entries = 0;
  // What the volume has free, and what must stay free after the unpack.
  std::uint64_t free_bytes = 0;
  std::uint64_t margin_bytes = 0;
};

// Every entry costs at least a block on disk, however small.
inline constexpr std::uint64_t kEntryCostBytes = 4096;

class UnpackBudget {
 public:
  explicit UnpackBudget(UnpackLimits limits) : limits_(limits) {}

  // One line of tar's verbose listing: the entry is checked (check_listed_entry) and counted.
  std::expected<void, std::string> add(std::string_view line);

  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t entries() const { return entries_; }

 private:
  UnpackLimits limits_;
  std::uint64_t bytes_ = 0;
  std::uint64_t entries_ = 0;
};

// Reads a listing file as tar writes it, a complete line at a time, into a budget.
class ListingReader {
 public:
  ListingReader(std::filesystem::path file, UnpackBudget& budget)
      : file_(std::move(file)), budget_(budget) {}
  ListingReader(const ListingReader&) = delete;
  ListingReader& operator=(const ListingReader&) = delete;
  ~ListingReader();

  // Takes in what tar has written since the last call; `ended` once tar has ended, when a last
  // line without its newline counts too. The first refusal stays.
  std::expected<void, std::string> read(bool ended);

 private:
  std::filesystem::path file_;
  UnpackBudget& budget_;
  int fd_ = -1;
  std::string partial_;
  std::optional<std::string> refusal_;
};

// "12.3 MB": sizes in the words the dialog uses for its own.
std::string describe_size(std::uint64_t bytes);

// "not enough space to unpack the update (needs N, has M)".
std::string not_enough_space(std::uint64_t needs, std::uint64_t has);

// The bytes free to this user on the volume that holds `folder`; nullopt when unknown.
std::optional<std::uint64_t> free_space(const std::filesystem::path& folder);

// The bytes of the regular files in `folder`, links not followed.
std::uint64_t folder_bytes(const std::filesystem::path& folder);

}  // namespace bw
