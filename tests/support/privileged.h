// SPDX-License-Identifier: GPL-2.0-or-later
// Tests that need root, a second user or a private mount namespace skip
// with the reason where they cannot run, unless VARNOKE_REQUIRE_PRIVILEGED=1:
// then the missing privilege is a failure (the test command's stage that
// runs them, ctest -R Privileged).
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdlib>
#include <cstring>

namespace testsupport {

// User nobody's id (and its group's), whom the tests become to see what
// another user may do.
inline constexpr uid_t kNobody = 65534;

inline bool privileged_required() {
  const char* value = std::getenv("VARNOKE_REQUIRE_PRIVILEGED");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace testsupport

// Skips the test with `reason`, or fails it when privileges are required.
#define VARNOKE_SKIP_UNPRIVILEGED(reason)                                            \
  do {                                                                               \
    if (testsupport::privileged_required()) FAIL() << "cannot run here: " << reason; \
    GTEST_SKIP() << reason;                                                          \
  } while (0)
