// SPDX-License-Identifier: GPL-2.0-or-later
// Where the PIN comes from: never the command line or the environment,
// which other users can read, but the terminal (echo off), the first line
// of a file, or a file descriptor.
#pragma once

#include <optional>
#include <string>

#include "batch/command_line.h"

namespace batch {

// The line as read, without its line end; nullopt (said) when it cannot
// be read, is longer than the PIN prompt takes, or is empty (no PIN
// given). Never more than the prompt's longest line and its end is read.
// A terminal, the program's own or one that --pin-file or --pin-fd names,
// is asked on with a prompt and echo off, twice under encrypt.
std::optional<std::string> read_pin(const BatchOptions& options);

// The PIN text the prompt would have taken for this command, or nullopt
// (said) when the line is no PIN for it. Under decrypt the leading '-'
// that the window needs may be left out.
std::optional<std::string> pin_text_for(Command command, const std::string& line);

}  // namespace batch
