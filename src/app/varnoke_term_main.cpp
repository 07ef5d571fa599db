// SPDX-License-Identifier: GPL-2.0-or-later
// Varnoke on a text terminal: the program logic, bound to the terminal
// front-end.
#include <cstdio>
#include <span>

#include "dialogue/dialogue.h"
#include "platform/presenter/program_options.h"
#include "platform/terminal/terminal_frontend.h"
#include "runtime/process.h"
#include "runtime/secrets.h"

int main(int argc, char** argv) {
  // Help, the version and usage errors are answered before the terminal is
  // touched.
  const platform::ProgramOptions options =
      platform::parse_program_options(std::span<const char* const>(argv + 1, argc - 1), false);
  if (auto exit_code = platform::answer_program_options(options, "varnoke-term", false)) {
    return *exit_code;
  }
  runtime::keep_out_of_core_files();
  switch (platform::open_terminal()) {
    case platform::TerminalOpening::Opened:
      break;
    case platform::TerminalOpening::NotATerminal:
      std::fputs("varnoke-term: standard input and output must be a terminal\n", stderr);
      return 1;
    case platform::TerminalOpening::CannotAddressCursor:
      std::fputs("varnoke-term: TERM names no terminal that can move its cursor\n", stderr);
      return 1;
  }
  runtime::start_program(dialogue::run_program, platform::terminal_front_end());
  platform::run_terminal_input();
}
