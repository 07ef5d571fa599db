// SPDX-License-Identifier: GPL-2.0-or-later
// The program's window: freeglut, GLEW and OpenGL on the initial thread.
// It shows the newest picture of the text screen, feeds the key queue,
// reports the close button and the Pause and Break keys, and shows the
// modal boxes. Only the event-loop thread calls freeglut; the other threads
// leave it work in atomics and write its wake-up descriptor, and the loop
// sleeps in poll() until X or that descriptor has something.
#pragma once

#include <optional>

#include "runtime/front_end.h"

namespace platform {

// Opens the display and the window (640 x 400 captioned "Untitled", or the
// screen's size and title when they are already set) and runs the event
// loop for the rest of the process. Without a display, or without the
// display mode the window needs, it writes freeglut's message to standard
// error and ends the process with exit code 1. Keys go through the
// presenter (key_dispatch.h); the main window's close button asks for the
// end of the run (runtime::request_close) and never closes by itself; a
// display lost later answers every box (box_broker.h) and ends the run with
// exit code 1 (runtime::request_end_without_display).
// The screen is drawn at a whole-number scale (window_scale.h): `scale`
// from the command line, else the desktop's; the window is that many times
// the screen's size and returns to it when resized.
[[noreturn]] void run_window(std::optional<int> scale = std::nullopt);

// Builds a new picture when the screen changed since the last one and hands
// it to the window. Cheap when nothing changed. Call it from one thread
// only (the display refresh), any time, also before the window exists.
void refresh_window_picture();

// Makes the event loop look at the other threads' work. Any thread;
// async-signal-safe.
void wake_window();

// What the window lends the run-time at start: the boxes of the broker
// (box_broker.h), each shown as a window of its own, the picture refresh
// and the wake-up.
runtime::FrontEnd window_front_end();

}  // namespace platform
