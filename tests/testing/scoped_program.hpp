#pragma once

#include <filesystem>

#include "support/system_programs.hpp"

namespace bw::testing {

// Points one system program at a fixture for the life of the object. Built with the program
// alone, it only restores the entry at the end, for fixtures that repoint it as they go.
class ScopedProgram {
 public:
  explicit ScopedProgram(SystemProgram program)
      : program_(program), saved_(system_program_path(program)) {}
  ScopedProgram(SystemProgram program, const std::filesystem::path& path)
      : program_(program), saved_(system_program_path(program)) {
    set_system_program_path(program, path);
  }
  ~ScopedProgram() { set_system_program_path(program_, saved_); }
  ScopedProgram(const ScopedProgram&) = delete;
  ScopedProgram& operator=(const ScopedProgram&) = delete;

 private:
  SystemProgram program_;
  std::filesystem::path saved_;
};

}  // namespace bw::testing
