// SPDX-License-Identifier: GPL-2.0-or-later
// What varnoke-batch says on standard error, in the form of the system's
// command-line tools: "varnoke-batch: notes.txt: Permission denied".
#pragma once

#include <string>
#include <string_view>

namespace batch {

inline constexpr const char* kProgramName = "varnoke-batch";

// "varnoke-batch: <subject>: <message>", or without the subject when empty.
// The subject is a file's name or a fixed word, and is printed through
// shown_file_name.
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

// A name as it is printed in every message and report. A name of printable
// characters (valid UTF-8 with no control character; spaces and quotes
// included) is printed as it is. Any other is written in the shell's
// quoting, as `ls --quoting-style=shell-escape` writes it: 'miss'$'\033''x'.
// The result never holds a control character or invalid UTF-8, so a name
// can neither command the terminal nor forge a line, and it can be pasted
// back into a shell. Quoting a quoted name changes nothing.
std::string quoted_name(std::string_view name);

// A FILE as every message names it: "-" is "standard input", any other
// name goes through quoted_name.
std::string shown_file_name(std::string_view name);

// Whether a refused write means the reader has gone away (a closed pipe).
bool reader_gone(int err);

// Ends the process as a filter does when its reader has gone away: killed
// by SIGPIPE (status 141 in the shell), saying nothing. Whatever has no
// name yet goes with the process.
[[noreturn]] void end_as_reader_gone();

// Flushes what was written to standard output through the C and C++
// streams; false, said as "varnoke-batch: standard output: <reason>", when
// any of it could not be written. A reader that has gone away ends the
// process as end_as_reader_gone does.
bool standard_output_flushed();

}  // namespace batch
