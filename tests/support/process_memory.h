// SPDX-License-Identifier: GPL-2.0-or-later
// Searching another process's memory, as root can through /proc/PID/maps
// and /proc/PID/mem: where a secret it was given is still to be found.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// Every writable mapping of the process (heap, stacks, anonymous maps, the
// program's own data) that holds `needle`, each as its line of
// /proc/PID/maps and the offset of the first find. Needs the right to
// trace the process (root, for a process that is not dumpable).
std::vector<std::string> memory_holding(pid_t pid, const std::string& needle);

// Whether this process may read other processes' memory at all.
bool can_read_process_memory();

}  // namespace testsupport
