// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/front_end.h"

#include <atomic>
#include <cstdio>

namespace runtime {

namespace {

// One atomic per field: any thread may call through the binding while a
// test binds another.
struct Binding {
  // Starts as the standard-error presenter, so a box shown before any binding still appears; the
  // other three start null and their calls do nothing.
  std::atomic<BoxAnswer (*)(const BoxRequest&)> show_box{show_box_on_stderr};
  std::atomic<void (*)()> refresh_display{nullptr};
  std::atomic<void (*)()> before_exit{nullptr};
  std::atomic<void (*)()> wake{nullptr};
};
// wake_front_end loads this pointer inside signal handlers, where an atomic that takes a lock
// could deadlock.
static_assert(std::atomic<void (*)()>::is_always_lock_free, "wake is called in signal handlers");

Binding binding;

}  // namespace

BoxAnswer show_box_on_stderr(const BoxRequest& box) {
  std::fprintf(stderr, "[%s]\n", box.title.c_str());
  for (const auto& line : box.lines) std::fprintf(stderr, "%s\n", line.c_str());
  return BoxAnswer::NotShown;
}

void bind_front_end(const FrontEnd& f) {
  // A null presenter maps back to standard error, so show_box never calls through null.
  binding.show_box.store(f.show_box ? f.show_box : show_box_on_stderr);
  binding.refresh_display.store(f.refresh_display);
  binding.before_exit.store(f.before_exit);
  binding.wake.store(f.wake);
}

void bind_box_presenter(BoxPresenter presenter) {
  // The other three fields stay null, so this also clears any refresh, exit hook and wake bound
  // before.
  bind_front_end(FrontEnd{.show_box = presenter});
}

BoxAnswer show_box(const BoxRequest& box) {
  return binding.show_box.load()(box);
}

void refresh_front_end() {
  // The pointer is loaded once, so a rebind between the test and the call cannot make it null.
  if (auto refresh = binding.refresh_display.load()) refresh();
}

void wake_front_end() {
  if (auto wake = binding.wake.load()) wake();
}

void run_exit_hook() {
  if (auto hook = binding.before_exit.load()) hook();
}

}  // namespace runtime
