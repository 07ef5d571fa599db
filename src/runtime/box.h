// SPDX-License-Identifier: GPL-2.0-or-later
// The modal boxes that the run-time shows: the unhandled-error report
// (Yes/No) and the critical box (OK). The run-time only describes them;
// the front-end bound at start (front_end.h) shows them.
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

// Shows the box through the bound front-end and blocks the calling thread
// until it is answered. Any thread.
BoxAnswer show_box(const BoxRequest& box);

// Binds a front-end that has boxes and nothing else (the batch jobs, tests);
// nullptr puts back the standard-error boxes.
using BoxPresenter = BoxAnswer (*)(const BoxRequest& box);
void bind_box_presenter(BoxPresenter presenter);

// The bound front-end's last act before a critical error ends the process.
void run_exit_hook();

}  // namespace runtime
