// SPDX-License-Identifier: GPL-2.0-or-later
// Searching another process's memory, as root can through /proc/PID/maps
// and /proc/PID/mem: where a secret it was given is still to be found.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Every writable mapping of the process (heap, stacks, anonymous maps, the
// program's own data) that holds `needle`, each as its line of
// /proc/PID/maps and the offset of the first find. Needs the right to
// trace the process (root, for a process that is not dumpable).
std::vector<std::string> memory_holding(pid_t pid, const std::string& needle);

// Bytes to look for, where some may be anything: records of a type with
// padding between its fields, which nothing writes on purpose. `any[i]`
// lets byte i match any byte; `any` is as long as `bytes`.
struct BytePattern {
  std::string bytes;
  std::vector<bool> any;
};

// The same for a pattern: the mappings where it matches somewhere.
std::vector<std::string> memory_matching(pid_t pid, const BytePattern& pattern);

// Whether this process may read other processes' memory at all.
bool can_read_process_memory();

// Runs `work` in a forked child, which then waits to be searched. For each
// text `needles` gives (called in this process after the fork, so that the
// child holds no copy of them), the places where the child's memory holds
// it, as memory_holding lists them. Nothing when the child did not finish
// `work`.
std::optional<std::vector<std::vector<std::string>>> child_memory_holding(
    const std::function<void()>& work, const std::function<std::vector<std::string>()>& needles);

// The same for patterns, as memory_matching finds them.
std::optional<std::vector<std::vector<std::string>>> child_memory_matching(
    const std::function<void()>& work, const std::function<std::vector<BytePattern>()>& patterns);

}  // namespace testsupport
