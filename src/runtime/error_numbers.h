// SPDX-License-Identifier: GPL-2.0-or-later
// Every run-time error number the program raises, in one enum, with the
// message the unhandled-error report shows for each reported number in the
// same list. The critical numbers end the process inside raise_error and
// are never reported.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace runtime {

// clang-format off
#define VARNOKE_REPORTED_ERRORS(X)                          \
  X(IllegalFunctionCall, 5,  "Illegal function call")       \
  X(Overflow,            6,  "Overflow")                    \
  X(SubscriptOutOfRange, 9,  "Subscript out of range")      \
  X(BadFileNameOrNumber, 52, "Bad file name or number")     \
  X(FileNotFound,        53, "File not found")              \
  X(BadFileMode,         54, "Bad file mode")               \
  X(FileAlreadyOpen,     55, "File already open")           \
  X(InputPastEndOfFile,  62, "Input past end of file")      \
  X(DeviceUnavailable,   68, "Device unavailable")          \
  X(PermissionDenied,    70, "Permission denied")           \
  X(PathFileAccess,      75, "Path/File access error")      \
  X(PathNotFound,        76, "Path not found")
// clang-format on

enum class ErrorNumber : int32_t {
#define VARNOKE_ERROR_ENUMERATOR(name, number, message) name = number,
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
#define VARNOKE_ERROR_ITEM(name, number, message) ErrorNumber::name,
    VARNOKE_REPORTED_ERRORS(VARNOKE_ERROR_ITEM)
#undef VARNOKE_ERROR_ITEM
};

constexpr int32_t number_of(ErrorNumber n) {
  return static_cast<int32_t>(n);
}

// Message for an error number, or nullopt when it has none.
constexpr std::optional<std::string_view> error_message(uint32_t number) {
  switch (number) {
#define VARNOKE_ERROR_MESSAGE(name, number, message) \
  case static_cast<uint32_t>(number):                \
    return message;
    VARNOKE_REPORTED_ERRORS(VARNOKE_ERROR_MESSAGE)
#undef VARNOKE_ERROR_MESSAGE
    default:
      return std::nullopt;
  }
}

}  // namespace runtime
