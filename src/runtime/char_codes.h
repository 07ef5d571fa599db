// SPDX-License-Identifier: GPL-2.0-or-later
// Character codes that mean something of their own to the run-time, and so
// to everyone who reads or writes what it reads and writes.
#pragma once

#include <cstdint>

namespace runtime {

constexpr uint8_t kBell = 7;        // printed: a pause, no cell; typed: the line editor's bell
constexpr uint8_t kEndOfText = 26;  // ends an input stream, unconsumed; fills unread characters

}  // namespace runtime
