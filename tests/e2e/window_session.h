// SPDX-License-Identifier: GPL-2.0-or-later
// The window front-end under a private Xvfb, driven by xdotool and read
// back through screenshots.
#pragma once

#include <sys/types.h>

#include "e2e/session.h"

namespace e2e {

std::unique_ptr<Session> start_window_session(const std::vector<FileToWrite>& files);

// Ends that only a window has, done by another X client: the program's main
// window destroyed, or the program's connection to the display cut.
void destroy_main_window(Session& window_session);
void cut_display_connection(Session& window_session);
// The X server itself killed: the display is gone for every client.
void kill_display_server(Session& window_session);
// The process of the window program.
pid_t window_program_pid(Session& window_session);

}  // namespace e2e
