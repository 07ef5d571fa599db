// A fresh short-named temporary folder holding a copy of a program and the
// files a scenario starts with; removed when the copy goes.
#pragma once

#include <filesystem>
#include <vector>

#include "e2e/session.h"

namespace e2e {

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

}  // namespace e2e
