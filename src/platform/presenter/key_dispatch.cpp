// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/presenter/key_dispatch.h"

#include "platform/presenter/box_broker.h"
#include "runtime/key_queue.h"

namespace platform {

void dispatch_key(const KeyAction& action, const KeyTargets& targets) {
  switch (action.kind) {
    case KeyAction::Kind::Ignore:
      return;
    case KeyAction::Kind::Pause:
      if (targets.pause) targets.pause();
      return;
    case KeyAction::Kind::Break:
      if (targets.end_run) targets.end_run();
      return;
    case KeyAction::Kind::Key:
      if (press_box_key(action)) return;
      runtime::deliver_key(action.code);
      return;
  }
}

void dispatch_close(const KeyTargets& targets) {
  if (targets.close) targets.close();
}

}  // namespace platform
