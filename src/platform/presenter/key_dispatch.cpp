// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/presenter/key_dispatch.h"

#include "platform/presenter/box_broker.h"
#include "runtime/key_queue.h"
#include "runtime/process.h"

namespace platform {

void dispatch_key(const KeyAction& action) {
  switch (action.kind) {
    case KeyAction::Kind::Ignore:
      return;
    case KeyAction::Kind::Pause:
      runtime::request_pause();
      return;
    case KeyAction::Kind::Break:
      runtime::request_break();
      return;
    // press_box_key returns true whenever a box is open, even for a key the box ignores, so the
    // program's queue gets keys only while no box is open.
    case KeyAction::Kind::Key:
      if (press_box_key(action)) return;
      runtime::deliver_key(action.code);
      return;
  }
}

}  // namespace platform
