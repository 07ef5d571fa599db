// SPDX-License-Identifier: GPL-2.0-or-later
// What varnoke-batch says on standard error, in the form of the system's
// command-line tools: "varnoke-batch: notes.txt: Permission denied".
#pragma once

#include <string>
#include <string_view>

namespace batch {

inline constexpr const char* kProgramName = "varnoke-batch";

// "varnoke-batch: <subject>: <message>", or without the subject when empty.
void say_error(std::string_view subject, std::string_view message);

// "varnoke-batch: warning: <message>".
void say_warning(std::string_view message);

// A line for standard error as it is, for the summary and such.
void say_line(std::string_view line);

// While a progress bar may stand on the terminal's last line, every
// message first wipes that line.
void wipe_line_before_messages(bool wipe);

// The text of errno `err` ("Permission denied").
std::string system_message(int err);

}  // namespace batch
