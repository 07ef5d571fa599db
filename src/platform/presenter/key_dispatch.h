// SPDX-License-Identifier: GPL-2.0-or-later
// The one place that decides where a key press goes, for every front-end:
// keys to the newest open box (box_broker.h), else to the program's key
// queue; Pause (Pause, Ctrl+Num Lock, Ctrl+S) and Break (Ctrl+Break,
// Ctrl+Scroll Lock, Ctrl+C) to the run state at once, box or no box. While
// a report box is open the logic thread waits in it and cannot pause or
// park, so those requests take effect after the answer.
#pragma once

#include "platform/presenter/key_event.h"

namespace platform {

void dispatch_key(const KeyAction& action);

}  // namespace platform
