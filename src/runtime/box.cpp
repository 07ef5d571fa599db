// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/box.h"

#include <atomic>
#include <cstdio>

namespace runtime {

namespace {

// Until a front-end binds its own, a box is written to standard error and
// counts as answered Yes (OK): a box that cannot be shown counts as Yes.
BoxAnswer stderr_box(const BoxRequest& box) {
  std::fprintf(stderr, "[%s]\n", box.title.c_str());
  for (const auto& line : box.lines) std::fprintf(stderr, "%s\n", line.c_str());
  return BoxAnswer::NotShown;
}

std::atomic<BoxPresenter> presenter{stderr_box};
std::atomic<ExitHook> exit_hook{nullptr};

}  // namespace

void bind_box_presenter(BoxPresenter p) {
  presenter.store(p ? p : stderr_box);
}

BoxAnswer show_box(const BoxRequest& box) {
  return presenter.load()(box);
}

void bind_exit_hook(ExitHook hook) {
  exit_hook.store(hook);
}

void run_exit_hook() {
  if (ExitHook hook = exit_hook.load()) hook();
}

}  // namespace runtime
