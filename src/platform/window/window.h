// SPDX-License-Identifier: GPL-2.0-or-later
// The program's window: freeglut, GLEW and OpenGL on the initial thread.
// It shows the newest picture of the text screen, feeds the key queue,
// reports the close button and the Pause and Break keys, and shows the
// modal boxes. Only the event-loop thread calls freeglut; the other threads
// leave it work in atomics and write its wake-up descriptor, and the loop
// sleeps in poll() until X or that descriptor has something.
#pragma once

#include "runtime/front_end.h"

namespace platform {

// What the window reports; each is called on the event-loop thread and
// may be null.
struct WindowEvents {
  void (*close_button)() = nullptr;  // main window's close button (it never closes by itself)
  void (*pause)() = nullptr;         // Pause key, Ctrl+Num Lock
  void (*end_run)() = nullptr;       // Ctrl+Pause/Break, Ctrl+Scroll Lock
  // The X connection broke (every box then counts as answered without a
  // display). Async-signal-safe; the loop thread then waits for another
  // thread to end the process. Null: exit code 1 at once.
  void (*display_lost)() = nullptr;
};

// Opens the display and the window (640 x 400 captioned "Untitled", or the
// screen's size and title when they are already set) and runs the event
// loop for the rest of the process. Without a display, or without the
// display mode the window needs, it writes freeglut's message to standard
// error and ends the process with exit code 1. A display lost later is
// reported through `display_lost`.
[[noreturn]] void run_window(const WindowEvents& events);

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
