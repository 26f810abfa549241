#pragma once
// Whether an unpacked application can run at all: its program is a non-empty regular file
// that may be executed, and it answers --version within a time limit. An update that fails
// this is never swapped in, so the user is never left with nothing to start. Its answer must be
// the version the package is signed as: a program that says otherwise would be offered the same
// update again at every check.

#include <chrono>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>

namespace bw {

struct ProgramCheck {
  std::filesystem::path bundle;  // the unpacked ".../Brackenwolde.app"
  std::string program_name;      // under Contents/MacOS
  std::chrono::milliseconds time_limit{10000};
  // What its --version must print, exactly ("Brackenwolde 0.3.0"); anything else is refused.
  std::string version_line;
};

// Fails with what is wrong with the program; "the update was cancelled" when `stop` asked.
std::expected<void, std::string> check_program_starts(const ProgramCheck& check,
                                                      std::stop_token stop = {});

}  // namespace bw
