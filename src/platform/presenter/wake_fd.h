// SPDX-License-Identifier: GPL-2.0-or-later
// The descriptor a front-end's own thread polls beside its input, written
// by other threads to wake it. Without one the front-end could sleep through
// the end of the run, so a process that cannot have one says so and ends
// with exit code 1 before it shows anything.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/file_system.h"

namespace platform {

inline int open_wake_fd(const char* program) {
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) {
    const std::string message =
        std::string(program) + ": cannot make an event descriptor: " + std::strerror(errno) + "\n";
    runtime::write_all(STDERR_FILENO, message.data(), message.size());
    _exit(1);
  }
  return fd;
}

// Makes the descriptor readable. Any thread; async-signal-safe. A full
// counter (EAGAIN) is still readable, so nothing is lost.
inline void ring_wake_fd(int fd) {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
}

// Takes every wake-up rung so far, so that the next poll sleeps.
inline void drain_wake_fd(int fd) {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t n = read(fd, &count, sizeof count);
}

}  // namespace platform
