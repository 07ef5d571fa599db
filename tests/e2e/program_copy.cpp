// SPDX-License-Identifier: GPL-2.0-or-later
#include "e2e/program_copy.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace e2e {

ProgramCopy::ProgramCopy(const std::filesystem::path& program,
                         const std::vector<FileToWrite>& files) {
  // Short, so that full paths still fit beside the done text.
  std::string pattern = "/tmp/vk.XXXXXX";
  // mkdtemp replaces the six X's in place and creates the folder with owner-only access. If it
  // fails, nothing is created and the constructor throws, so the destructor never runs.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  std::filesystem::create_directory(dir_ / kProgramFolder);
  program_ = dir_ / kProgramFolder / program.filename();
  std::filesystem::copy_file(program, program_);
  for (const auto& f : files) {
    auto path = dir_ / f.name;
    std::filesystem::create_directories(path.parent_path());
    // A name may include subfolders, which are created first, and the content is written in binary
    // so its bytes land unchanged.
    std::ofstream(path, std::ios::binary) << f.content;
  }
}

ProgramCopy::~ProgramCopy() {
  std::error_code ignored;
  // The error_code overload keeps remove_all from throwing inside a destructor; a folder that
  // cannot be removed is silently left behind.
  std::filesystem::remove_all(dir_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  // A file that cannot be opened inserts no characters, so the result is empty.
  s << in.rdbuf();
  return s.str();
}

}  // namespace e2e
