#pragma once
// Update packages made in the test: a gzip tar file written entry by entry (any type or mode,
// no privileges needed) and minisign signatures with a key made for the test, so a package
// can be genuinely signed with whatever trusted comment a case needs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw::testing {

struct TarEntry {
  std::string name;
  // '0' file, '5' folder, '2' link, '1' hard link, '3' character device, '4' block, '6' FIFO
  char type = '0';
  unsigned mode = 0644;
  std::string content;  // a file's bytes, or a link's target
  // A file's size as its header gives it, when that is not its content's (the bytes then
  // never follow: a truncated package).
  std::optional<std::uint64_t> claimed_size{};
};

// A program that answers --version with "Brackenwolde <version>" and says `text` otherwise.
std::string program_script(std::string_view text, std::string_view version = "0.3.0");

// The entries of an application with a program (program_script(program_text)), as an update
// holds it.
std::vector<TarEntry> application_entries(std::string_view program_text = "new");

// Writes the entries as a gzip tar file.
void write_package(const std::filesystem::path& file, const std::vector<TarEntry>& entries);

class MinisignSigner {
 public:
  MinisignSigner();
  ~MinisignSigner();
  MinisignSigner(const MinisignSigner&) = delete;
  MinisignSigner& operator=(const MinisignSigner&) = delete;

  // The two-line public-key file.
  std::string public_key_file() const;
  // A prehashed signature file over `data` with `trusted_comment`.
  std::string sign(std::string_view data, std::string_view trusted_comment) const;

 private:
  struct Key;
  Key* key_;
};

}  // namespace bw::testing
