// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/process_memory.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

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

// Mappings larger than this are a sanitizer's shadow or reserve (terabytes,
// nearly all of it never touched), not the program's own memory.
constexpr unsigned long kLargestSearched = 4UL << 30;
constexpr size_t kChunk = 1 << 20;

std::vector<std::string> memory_holding(pid_t pid, const std::string& needle) {
  std::vector<std::string> found;
  const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) return {"cannot open /proc/" + std::to_string(pid) + "/mem"};
  // Read a chunk at a time; each chunk starts with the end of the one
  // before, so a text split between two is still found.
  const size_t overlap = needle.empty() ? 0 : needle.size() - 1;
  std::string bytes(kChunk + overlap, '\0');
  for (const Mapping& m : writable_mappings(pid)) {
    if (m.end - m.start > kLargestSearched) continue;
    size_t kept = 0;
    for (unsigned long at = m.start; at < m.end; at += kChunk) {
      const size_t want = std::min<unsigned long>(kChunk, m.end - at);
      const ssize_t n = ::pread(mem, bytes.data() + kept, want, static_cast<off_t>(at));
      if (n <= 0) {  // a guard page, or gone meanwhile
        kept = 0;
        continue;
      }
      const size_t have = kept + static_cast<size_t>(n);
      const size_t hit = std::string_view(bytes.data(), have).find(needle);
      if (hit != std::string_view::npos) {
        std::ostringstream where;
        where << m.line << " at +0x" << std::hex << (at - kept + hit - m.start);
        found.push_back(where.str());
        break;
      }
      kept = std::min(overlap, have);
      std::copy(bytes.data() + have - kept, bytes.data() + have, bytes.data());
    }
  }
  ::close(mem);
  return found;
}

bool can_read_process_memory() {
  return ::geteuid() == 0;
}

std::optional<std::vector<std::vector<std::string>>> child_memory_holding(
    const std::function<void()>& work, const std::function<std::vector<std::string>()>& needles) {
  int ready[2];
  if (::pipe(ready) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::close(ready[0]);
    work();
    const char done = 1;
    [[maybe_unused]] ssize_t n = ::write(ready[1], &done, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char done = 0;
  ssize_t n;
  do {
    n = ::read(ready[0], &done, 1);
  } while (n < 0 && errno == EINTR);
  ::close(ready[0]);
  std::optional<std::vector<std::vector<std::string>>> found;
  if (n == 1) {
    found.emplace();
    for (const std::string& needle : needles()) found->push_back(memory_holding(child, needle));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return found;
}

}  // namespace testsupport
