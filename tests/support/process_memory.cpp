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

namespace {

// Every writable mapping in which `find` finds something, as memory_holding
// lists them. `find` gets the bytes read so far of one mapping and gives
// where in them a match starts; a match is at most `longest` bytes long.
std::vector<std::string> mappings_where(pid_t pid, size_t longest,
                                        const std::function<size_t(std::string_view)>& find) {
  std::vector<std::string> found;
  const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) return {"cannot open /proc/" + std::to_string(pid) + "/mem"};
  // Read a chunk at a time; each chunk starts with the end of the one
  // before, so a text split between two is still found.
  const size_t overlap = longest == 0 ? 0 : longest - 1;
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
      const size_t hit = find(std::string_view(bytes.data(), have));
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

// Where in `bytes` the pattern starts first: its longest run of fixed
// bytes is looked for, and the rest compared around each find.
size_t find_pattern(std::string_view bytes, const BytePattern& pattern) {
  const size_t size = pattern.bytes.size();
  size_t run_at = 0, run_size = 0;
  for (size_t i = 0; i < size;) {
    if (pattern.any[i]) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < size && !pattern.any[j]) ++j;
    if (j - i > run_size) run_at = i, run_size = j - i;
    i = j;
  }
  const std::string_view run(pattern.bytes.data() + run_at, run_size);
  for (size_t hit = bytes.find(run, run_at); hit != std::string_view::npos;
       hit = bytes.find(run, hit + 1)) {
    const size_t start = hit - run_at;
    if (start + size > bytes.size()) return std::string_view::npos;
    bool whole = true;
    for (size_t i = 0; i < size && whole; ++i) {
      whole = pattern.any[i] || bytes[start + i] == pattern.bytes[i];
    }
    if (whole) return start;
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<std::string> memory_holding(pid_t pid, const std::string& needle) {
  return mappings_where(pid, needle.size(),
                        [&](std::string_view bytes) { return bytes.find(needle); });
}

std::vector<std::string> memory_matching(pid_t pid, const BytePattern& pattern) {
  if (pattern.any.size() != pattern.bytes.size()) return {"a pattern whose mask is not its size"};
  return mappings_where(pid, pattern.bytes.size(),
                        [&](std::string_view bytes) { return find_pattern(bytes, pattern); });
}

bool can_read_process_memory() {
  return ::geteuid() == 0;
}

namespace {

// Runs `work` in a forked child, which then waits; `search` runs on it
// once `work` is done. False when the child did not finish `work`.
bool search_child(const std::function<void()>& work, const std::function<void(pid_t)>& search) {
  int ready[2];
  if (::pipe(ready) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return false;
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
  if (n == 1) search(child);
  ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return n == 1;
}

}  // namespace

std::optional<std::vector<std::vector<std::string>>> child_memory_holding(
    const std::function<void()>& work, const std::function<std::vector<std::string>()>& needles) {
  std::vector<std::vector<std::string>> found;
  if (!search_child(work, [&](pid_t child) {
        for (const std::string& needle : needles()) found.push_back(memory_holding(child, needle));
      })) {
    return std::nullopt;
  }
  return found;
}

std::optional<std::vector<std::vector<std::string>>> child_memory_matching(
    const std::function<void()>& work, const std::function<std::vector<BytePattern>()>& patterns) {
  std::vector<std::vector<std::string>> found;
  if (!search_child(work, [&](pid_t child) {
        for (const BytePattern& pattern : patterns()) {
          found.push_back(memory_matching(child, pattern));
        }
      })) {
    return std::nullopt;
  }
  return found;
}

}  // namespace testsupport
