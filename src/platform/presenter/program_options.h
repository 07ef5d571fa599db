// SPDX-License-Identifier: GPL-2.0-or-later
// The command line of the two interactive programs: --help, --version and,
// for the window, --scale N. Anything else is a usage error, answered
// before a window or the full screen is opened.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace platform {

inline constexpr int kExitUsage = 2;
inline constexpr int kLeastScale = 1;
inline constexpr int kGreatestScale = 8;

enum class ProgramChoice { Run, Help, Version, UsageError };

struct ProgramOptions {
  ProgramChoice choice = ProgramChoice::Run;
  std::optional<int> scale;  // --scale N, 1-8; only where the program takes it
  std::string message;       // what is wrong, for a usage error
};

// Reads the arguments after the program's name, left to right: the first
// --help or --version wins, the first argument that is neither one of the
// program's options nor a valid value of one is the usage error.
ProgramOptions parse_program_options(std::span<const char* const> args, bool takes_scale);

// The program's interactive part runs only when this returns nullopt;
// otherwise the help, the version or the usage error has been written
// (to standard output, or for an error to standard error) and the value is
// the exit code. `name` is varnoke or varnoke-term.
std::optional<int> answer_program_options(const ProgramOptions& options, const char* name,
                                          bool takes_scale);

}  // namespace platform
