// SPDX-License-Identifier: GPL-2.0-or-later
// A fresh short-named temporary folder holding the files a scenario starts
// with, and a copy of a program in its subfolder kProgramFolder: sessions
// start the program from the outer folder, never from its own. Removed
// when the copy goes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/session.h"

namespace e2e {

constexpr const char* kProgramFolder = "bin";

class ProgramCopy {
 public:
  ProgramCopy(const std::filesystem::path& program, const std::vector<FileToWrite>& files);
  ~ProgramCopy();
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  const std::filesystem::path& program() const { return program_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path program_;
};

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace e2e
