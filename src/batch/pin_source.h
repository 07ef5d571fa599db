// SPDX-License-Identifier: GPL-2.0-or-later
// Where the PIN comes from: never the command line or the environment,
// which other users can read, but the terminal (echo off), the first line
// of a file, or a file descriptor.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "batch/command_line.h"

namespace batch {

// Where one PIN comes from and how it is asked for on a terminal.
struct PinSource {
  std::optional<std::string> file;     // the first line of this file
  std::optional<int> fd;               // the first line read from this descriptor
  const char* prompt = "PIN: ";        // neither: asked on the terminal
  const char* again_prompt = nullptr;  // asked a second time when set
  const char* what = "PIN";            // how messages name it
  const char* file_option = "--pin-file";
  const char* fd_option = "--pin-fd";
};

// Judges a PIN line: true when taken; says why (one line) when refused.
using AcceptPin = std::function<bool(const std::string& line)>;

// Reads the PIN line (without its line end) and hands it to `accept`;
// every copy is wiped afterwards. The line is refused (said) when it
// cannot be read, is longer than the PIN prompt takes, or is empty (no
// PIN given); never more than the prompt's longest line and its end is
// read. A terminal, the program's own or one that the options name, is
// asked on with a prompt and echo off, and a refused PIN is asked again
// there (three tries); from a file or a pipe a refusal is final. False
// when no PIN was taken.
bool take_pin(const PinSource& pin, const AcceptPin& accept);

// The PIN text the prompt would have taken for this command, or nullopt
// (said) when the line is no PIN for it. Under decrypt the leading '-'
// that the window needs may be left out.
std::optional<std::string> pin_text_for(Command command, const std::string& line);

}  // namespace batch
