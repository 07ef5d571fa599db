// SPDX-License-Identifier: GPL-2.0-or-later
// Varnoke in a window: the program logic, bound to the window front-end.
#include <span>

#include "dialogue/dialogue.h"
#include "platform/presenter/program_options.h"
#include "platform/window/window.h"
#include "runtime/process.h"
#include "runtime/secrets.h"

int main(int argc, char** argv) {
  // Help, the version and usage errors are answered before any display is
  // looked for.
  const platform::ProgramOptions options =
      platform::parse_program_options(std::span<const char* const>(argv + 1, argc - 1), true);
  if (auto exit_code = platform::answer_program_options(options, "varnoke", true))
    return *exit_code;
  runtime::keep_out_of_core_files();
  runtime::start_program(dialogue::run_program, platform::window_front_end());
  platform::run_window(options.scale);
}
