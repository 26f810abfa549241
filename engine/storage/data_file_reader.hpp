#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

namespace bw {

// One of the application's data files read a piece at a time, under read_data_file's rules (a
// regular file, links followed, the open does not wait, at most kDataFileCap bytes), so that a
// large file need not be held whole beside what is made of it.
class DataFileReader {
 public:
  // EINVAL when `path` is no regular file, EFBIG when it holds more than kDataFileCap bytes.
  static std::expected<DataFileReader, std::error_code> open(const std::filesystem::path& path);

  DataFileReader(DataFileReader&& other) noexcept;
  DataFileReader& operator=(DataFileReader&&) = delete;
  ~DataFileReader();

  // The next bytes of the file, as many as the buffer holds but at the end; empty at the end
  // or once a read failed. Valid until the next call.
  std::string_view next();

  // The file was not read to its end: a read failed, or it grew past kDataFileCap.
  bool failed() const { return failed_; }

 private:
  explicit DataFileReader(int fd);

  int fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t read_bytes_ = 0;
  bool failed_ = false;
};

}  // namespace bw
