#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <system_error>

namespace bw {

// The engine's error kinds; each has one fixed message (see `EngineError::message`).
enum class EngineErrorKind {
  JobRunning,
  JobNotFound,
  TokenInvalid,
  TokenMismatch,
  PathDenied,
  ItemNotFound,
  UnsupportedMode,
  Io,
  Other,
};

// A refusal or failure of an engine operation. Built through the named constructors so that
// each kind carries exactly what its message needs.
class EngineError {
 public:
  static EngineError job_running() { return EngineError(EngineErrorKind::JobRunning); }
  static EngineError job_not_found(std::string job_id) {
    return EngineError(EngineErrorKind::JobNotFound, std::move(job_id));
  }
  static EngineError token_invalid() { return EngineError(EngineErrorKind::TokenInvalid); }
  static EngineError token_mismatch() { return EngineError(EngineErrorKind::TokenMismatch); }
  static EngineError path_denied(std::string path) {
    return EngineError(EngineErrorKind::PathDenied, std::move(path));
  }
  static EngineError item_not_found(std::string item_id) {
    return EngineError(EngineErrorKind::ItemNotFound, std::move(item_id));
  }
  static EngineError unsupported_mode(std::string mode) {
    return EngineError(EngineErrorKind::UnsupportedMode, std::move(mode));
  }
  static EngineError io(std::error_code error) {
    EngineError e(EngineErrorKind::Io);
    e.io_ = error;
    return e;
  }
  // An error number as the operating system reports it (errno).
  static EngineError io_errno(int error_number) {
    return io(std::error_code(error_number, std::system_category()));
  }
  static EngineError other(std::string message) {
    return EngineError(EngineErrorKind::Other, std::move(message));
  }

  EngineErrorKind kind() const { return kind_; }
  // The carried text: the job id, path, item id, mode or message; empty for the other kinds.
  const std::string& text() const { return text_; }
  // The carried system error of an `Io` error.
  std::error_code io_error() const { return io_; }

  // The message text shown to the user, always UTF-8: a carried path that is not valid UTF-8
  // has its bad bytes replaced, so the reply can be written as JSON.
  std::string message() const;

  bool operator==(const EngineError&) const = default;

 private:
  std::string raw_message() const;

  explicit EngineError(EngineErrorKind kind, std::string text = {})
      : kind_(kind), text_(std::move(text)) {}

  EngineErrorKind kind_;
  std::string text_;
  std::error_code io_;
};

// An operating-system error as the user reads it: its strerror text followed by its number,
// e.g. "Permission denied (os error 13)"; any other error code gives its own description.
std::string os_error_text(std::error_code error);

// The error's message as a JSON string value: the error reply of a command.
nlohmann::json engine_error_message(const EngineError& error);

}  // namespace bw
