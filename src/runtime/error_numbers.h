// SPDX-License-Identifier: GPL-2.0-or-later
// Every run-time error number the program raises, in one enum. The
// reported numbers (listed once below, with their names) each have a
// message in errors.cpp; the critical ones end the process inside
// raise_error and are never reported.
#pragma once

#include <array>
#include <cstdint>

namespace runtime {

// clang-format off
#define VARNOKE_REPORTED_ERRORS(X) \
  X(IllegalFunctionCall, 5)        \
  X(Overflow, 6)                   \
  X(SubscriptOutOfRange, 9)        \
  X(BadFileNameOrNumber, 52)       \
  X(FileNotFound, 53)              \
  X(BadFileMode, 54)               \
  X(FileAlreadyOpen, 55)           \
  X(InputPastEndOfFile, 62)        \
  X(DeviceUnavailable, 68)         \
  X(PermissionDenied, 70)          \
  X(PathFileAccess, 75)            \
  X(PathNotFound, 76)
// clang-format on

enum class ErrorNumber : int32_t {
#define VARNOKE_ERROR_ENUMERATOR(name, number) name = number,
  VARNOKE_REPORTED_ERRORS(VARNOKE_ERROR_ENUMERATOR)
#undef VARNOKE_ERROR_ENUMERATOR
  // Critical: a box with OK, then the end of the process.
  DivisionByZero = 11,    // "Critical Error": the arithmetic trap
  OutOfMemory = 257,      // "Critical Error #1": any allocation not named below
  TextOutOfMemory = 502,  // "Critical Error #2": text storage
  LastOutOfMemory = 518,  // "Critical Error #18": the highest pool number
};

// The numbers that reach the unhandled-error report.
inline constexpr std::array kReportedErrors{
#define VARNOKE_ERROR_ITEM(name, number) ErrorNumber::name,
    VARNOKE_REPORTED_ERRORS(VARNOKE_ERROR_ITEM)
#undef VARNOKE_ERROR_ITEM
};

constexpr int32_t number_of(ErrorNumber n) {
  return static_cast<int32_t>(n);
}

}  // namespace runtime
