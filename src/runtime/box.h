// SPDX-License-Identifier: GPL-2.0-or-later
// The modal boxes that the run-time shows: the unhandled-error report
// (Yes/No) and the critical box (OK). The run-time only describes them;
// a front-end binds a presenter at start-up.
#pragma once

#include <string>
#include <vector>

namespace runtime {

enum class BoxButtons { YesNo, Ok };
enum class BoxAnswer { Yes, No, Ok, NotShown };

struct BoxRequest {
  std::string title;
  std::vector<std::string> lines;
  BoxButtons buttons = BoxButtons::Ok;
};

// Shows the box and blocks the calling thread until it is answered.
// Must be callable from any thread.
using BoxPresenter = BoxAnswer (*)(const BoxRequest& box);

// Installs the presenter; nullptr restores the standard-error binding.
void bind_box_presenter(BoxPresenter presenter);
BoxAnswer show_box(const BoxRequest& box);

// Runs right before a critical error ends the process (a front-end puts its
// terminal back, for instance). Must be callable from any thread.
using ExitHook = void (*)();
void bind_exit_hook(ExitHook hook);
void run_exit_hook();

}  // namespace runtime
