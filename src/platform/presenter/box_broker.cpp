// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/presenter/box_broker.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/presenter/box_model.h"
#include "runtime/doorbell.h"
#include "runtime/front_end.h"
#include "runtime/run_state.h"

namespace platform {

using runtime::BoxAnswer;
using runtime::BoxRequest;

namespace {

// A box being asked for. It lives on the asker's stack while the asker
// waits, so that asking allocates nothing (a critical box may be asked for
// when memory has run out); the others touch it only under `mutex`, and
// only while it is linked.
struct Asked {
  const BoxRequest* request = nullptr;
  uint64_t id = 0;
  int focused = 0;
  std::optional<BoxAnswer> answer;
  Asked* older = nullptr;
  Asked* newer = nullptr;
  bool linked = false;
};

std::mutex mutex;
Asked* oldest = nullptr;  // the open boxes, linked oldest to newest
Asked* newest = nullptr;
uint64_t last_id = 0;
std::atomic<uint64_t> version{0};  // moved under `mutex`, read by anyone

std::atomic<bool> lost_display{false};
std::atomic<std::thread::id> ui_thread{};

// Callers hold `mutex`.
void link(Asked& a) {
  a.older = newest;
  a.newer = nullptr;
  (newest ? newest->newer : oldest) = &a;
  newest = &a;
  a.linked = true;
  version.fetch_add(1);
}

void unlink(Asked& a) {
  (a.older ? a.older->newer : oldest) = a.newer;
  (a.newer ? a.newer->older : newest) = a.older;
  a.older = a.newer = nullptr;
  a.linked = false;
  version.fetch_add(1);
}

// The box is closed with `answer`; its asker wakes. Caller holds `mutex`.
void settle(Asked& a, BoxAnswer answer) {
  a.answer = answer;
  unlink(a);
}

// Told after every change: the asker sleeps on the doorbell, and the
// front-end's thread redraws.
void announce() {
  runtime::ring_doorbell();
  runtime::wake_front_end();
}

BoxAnswer answer_without_display(const BoxRequest& box) {
  return box.buttons == runtime::BoxButtons::YesNo ? BoxAnswer::No : BoxAnswer::Ok;
}

Asked* find(uint64_t id) {
  for (Asked* a = oldest; a != nullptr; a = a->newer) {
    if (a->id == id) return a;
  }
  return nullptr;
}

// Whether the asker may stop waiting; an end or a lost display answers the
// box first. Caller holds `mutex`.
bool settled(Asked& a) {
  if (a.answer) return true;
  if (lost_display.load()) {
    settle(a, answer_without_display(*a.request));
  } else if (runtime::ending_at_once()) {
    settle(a, BoxAnswer::No);
  }
  return a.answer.has_value();
}

}  // namespace

BoxAnswer ask_box(const BoxRequest& box) {
  if (lost_display.load()) return answer_without_display(box);
  if (runtime::ending_at_once()) return BoxAnswer::No;
  if (ui_thread.load() == std::this_thread::get_id()) return runtime::show_box_on_stderr(box);
  Asked asked;
  asked.request = &box;
  {
    std::lock_guard lock(mutex);
    asked.id = ++last_id;
    link(asked);
  }
  announce();
  bool withdrawn = false;
  runtime::sleep_until([&] {
    std::lock_guard lock(mutex);
    const bool answered_before = asked.answer.has_value();
    const bool done = settled(asked);
    withdrawn = done && !answered_before;
    return done;
  });
  if (withdrawn) announce();  // the front-end takes the box down
  return *asked.answer;
}

void mark_ui_thread() {
  ui_thread.store(std::this_thread::get_id());
}

void display_gone() {
  lost_display.store(true);
  runtime::ring_doorbell();
}

uint64_t box_version() {
  return version.load();
}

OpenBoxes open_boxes() {
  OpenBoxes result;
  std::lock_guard lock(mutex);
  result.version = version.load();
  for (const Asked* a = oldest; a != nullptr; a = a->newer) {
    result.boxes.push_back(OpenBox{a->id, *a->request, a->focused});
  }
  return result;
}

bool press_box_key(const KeyAction& key) {
  {
    std::lock_guard lock(mutex);
    if (newest == nullptr) return false;
    Asked& a = *newest;
    const BoxKeyResult result = answer_box_key(box_answers(a.request->buttons), a.focused, key);
    if (result.answer) {
      settle(a, *result.answer);
    } else if (result.focused != a.focused) {
      a.focused = result.focused;
      version.fetch_add(1);
    } else {
      return true;  // taken, and nothing changed
    }
  }
  announce();
  return true;
}

void focus_box_button(uint64_t id, int button) {
  {
    std::lock_guard lock(mutex);
    Asked* a = find(id);
    if (a == nullptr || a->focused == button || button < 0 ||
        button >= static_cast<int>(box_answers(a->request->buttons).size())) {
      return;
    }
    a->focused = button;
    version.fetch_add(1);
  }
  announce();
}

void answer_box(uint64_t id, BoxAnswer answer) {
  {
    std::lock_guard lock(mutex);
    Asked* a = find(id);
    if (a == nullptr) return;
    settle(*a, answer);
  }
  announce();
}

void reset_box_broker() {
  lost_display.store(false);
  ui_thread.store(std::thread::id{});
}

}  // namespace platform
