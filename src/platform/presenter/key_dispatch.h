// SPDX-License-Identifier: GPL-2.0-or-later
// The one place that decides where a key press goes, for every front-end:
// keys to the newest open box (box_broker.h), else to the program's key queue; Pause,
// Break and the close button to the run state at once, box or no box. While
// a report box is open the logic thread waits in it and cannot pause or
// park, so those requests take effect after the answer.
#pragma once

#include "platform/presenter/key_event.h"

namespace platform {

struct KeyTargets {
  void (*pause)() = nullptr;    // Pause key, Ctrl+Num Lock, Ctrl+S
  void (*end_run)() = nullptr;  // Ctrl+Break, Ctrl+Scroll Lock, Ctrl+C
  void (*close)() = nullptr;    // the main window's close button, a terminal that hung up
};

void dispatch_key(const KeyAction& action, const KeyTargets& targets);
void dispatch_close(const KeyTargets& targets);

}  // namespace platform
