/*
 * Opens one data file under read_data_file's checks and hands it out in 64 KiB pieces. open makes
 * the reader before checking type and size; next refills the one buffer the reader owns, so each
 * piece lives only until the next call. Once failed_ is set it stays set, and every later call
 * returns empty.
 */
#include "storage/data_file_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "storage/whole_file.hpp"

namespace bw {
namespace {

constexpr std::size_t kPieceBytes = 1 << 16;

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

}  // namespace

std::expected<DataFileReader, std::error_code> DataFileReader::open(
    const std::filesystem::path& path) {
  // The reader is made before the checks so that its destructor closes the descriptor on each
  // early error return.
  DataFileReader reader(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (reader.fd_ < 0) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(reader.fd_, &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode))
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  if (static_cast<std::uintmax_t>(st.st_size) > kDataFileCap) {
    return std::unexpected(std::make_error_code(std::errc::file_too_large));
  }
  return reader;
}

DataFileReader::DataFileReader(int fd) : fd_(fd), buffer_(new char[kPieceBytes]) {}

DataFileReader::DataFileReader(DataFileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      read_bytes_(other.read_bytes_),
      failed_(other.failed_) {}

DataFileReader::~DataFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Reads until the buffer is full, so a piece is short only at the end: reads of 100 and then 65436
// bytes give one piece of 65536.
std::string_view DataFileReader::next() {
  std::size_t filled = 0;
  while (!failed_ && filled < kPieceBytes) {
    const ssize_t got = ::read(fd_, buffer_.get() + filled, kPieceBytes - filled);
    if (got < 0 && errno == EINTR) continue;
    // A read of 0 is the end of the file and leaves failed_ false; only a negative one sets it.
    if (got <= 0) {
      failed_ = got < 0;
      break;
    }
    filled += static_cast<std::size_t>(got);
    read_bytes_ += static_cast<std::size_t>(got);
    // A file that grew past the cap after it was opened is as damaged as one found that large.
    failed_ = read_bytes_ > kDataFileCap;
  }
  // On failure even the bytes gathered in this call are not handed out.
  return failed_ ? std::string_view() : std::string_view(buffer_.get(), filled);
}

}  // namespace bw
