/*
 * Turns EngineError values into user-facing text. raw_message picks a fixed phrase for each kind
 * and appends the carried text or OS error. message then makes that text valid UTF-8, so
 * engine_error_message can return it as a JSON string.
 */
#include "error/engine_error.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "support/utf8_text.hpp"

namespace bw {

std::string os_error_text(std::error_code error) {
  const auto& category = error.category();
  // Generic codes are worded through the system category as well, so both kinds of code read alike
  // and show their number.
  if (category == std::system_category() || category == std::generic_category()) {
    return fmt::format("{} (os error {})", std::system_category().message(error.value()),
                       error.value());
  }
  return error.message();
}

std::string EngineError::message() const { return lossy_utf8(raw_message()); }

std::string EngineError::raw_message() const {
  switch (kind_) {
    case EngineErrorKind::JobRunning:
      return "another job is already running";
    case EngineErrorKind::JobNotFound:
      return "job not found: " + text_;
    case EngineErrorKind::TokenInvalid:
      return "confirm token invalid or expired";
    case EngineErrorKind::TokenMismatch:
      return "confirm token does not match selection";
    case EngineErrorKind::PathDenied:
      return "path is denied by safety policy: " + text_;
    case EngineErrorKind::ItemNotFound:
      return "item not found: " + text_;
    case EngineErrorKind::UnsupportedMode:
      return "unsupported clean mode: " + text_;
    case EngineErrorKind::Io:
      return "io error: " + os_error_text(io_);
    case EngineErrorKind::Other:
      return text_;
  }
  // Reached only when kind_ holds a value outside the enumerators; the carried text is returned
  // unchanged.
  return text_;
}

nlohmann::json engine_error_message(const EngineError& error) { return error.message(); }

}  // namespace bw
