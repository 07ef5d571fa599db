// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/process_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace testsupport {

namespace {

struct Mapping {
  unsigned long start = 0;
  unsigned long end = 0;
  std::string line;
};

std::vector<Mapping> writable_mappings(pid_t pid) {
  std::vector<Mapping> maps;
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(in, line);) {
    Mapping m;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &m.start, &m.end, perms) != 3) continue;
    if (perms[0] != 'r' || perms[1] != 'w') continue;
    m.line = line;
    maps.push_back(m);
  }
  return maps;
}

}  // namespace

std::vector<std::string> memory_holding(pid_t pid, const std::string& needle) {
  std::vector<std::string> found;
  const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) return {"cannot open /proc/" + std::to_string(pid) + "/mem"};
  for (const Mapping& m : writable_mappings(pid)) {
    std::string bytes(m.end - m.start, '\0');
    const ssize_t n = ::pread(mem, bytes.data(), bytes.size(), static_cast<off_t>(m.start));
    if (n <= 0) continue;  // a guard page, or gone meanwhile
    bytes.resize(static_cast<size_t>(n));
    const size_t at = bytes.find(needle);
    if (at == std::string::npos) continue;
    std::ostringstream where;
    where << m.line << " at +0x" << std::hex << at;
    found.push_back(where.str());
  }
  ::close(mem);
  return found;
}

bool can_read_process_memory() {
  return ::geteuid() == 0;
}

}  // namespace testsupport
