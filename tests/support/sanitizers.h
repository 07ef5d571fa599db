// SPDX-License-Identifier: GPL-2.0-or-later
// Which sanitizer this test build runs under, as constants: gcc says so by
// macros, clang through __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VARNOKE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNOKE_TEST_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define VARNOKE_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VARNOKE_TEST_TSAN 1
#endif
#endif

namespace testsupport {

#ifdef VARNOKE_TEST_ASAN
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

#ifdef VARNOKE_TEST_TSAN
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

}  // namespace testsupport
