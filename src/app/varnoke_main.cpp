// SPDX-License-Identifier: GPL-2.0-or-later
// Varnoke in a window: the program logic, bound to the window front-end.
#include "dialogue/dialogue.h"
#include "platform/window/window.h"
#include "runtime/process.h"
#include "runtime/secrets.h"

int main() {
  runtime::keep_out_of_core_files();
  runtime::start_program(dialogue::run_program, platform::window_front_end());
  platform::run_window();
}
