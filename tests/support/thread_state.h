// SPDX-License-Identifier: GPL-2.0-or-later
// The state of one of this process's threads, as the kernel reports it.
#pragma once

#include <sys/types.h>

#include <string>

#include "runtime/temp_dir.h"

namespace testsupport {

// True once the thread `tid` of this process is asleep in the kernel
// (state S).
inline bool thread_asleep(pid_t tid) {
  const std::string all =
      testing_files::read_file("/proc/self/task/" + std::to_string(tid) + "/stat");
  const size_t close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'S';
}

}  // namespace testsupport
