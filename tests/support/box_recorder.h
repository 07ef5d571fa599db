// SPDX-License-Identifier: GPL-2.0-or-later
// A box presenter for tests: records every box and answers from a script.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "runtime/box.h"

namespace testsupport {

struct BoxRecorder {
  std::mutex mutex;
  std::vector<runtime::BoxRequest> shown;
  std::deque<runtime::BoxAnswer> answers;  // empty: Yes

  static BoxRecorder& instance() {
    static BoxRecorder r;
    return r;
  }
  static runtime::BoxAnswer present(const runtime::BoxRequest& box) {
    auto& r = instance();
    std::lock_guard lock(r.mutex);
    r.shown.push_back(box);
    if (r.answers.empty()) return runtime::BoxAnswer::Yes;
    auto a = r.answers.front();
    r.answers.pop_front();
    return a;
  }
  // Binds the recorder with a fresh history and the given answers.
  static BoxRecorder& bind(std::deque<runtime::BoxAnswer> script = {}) {
    auto& r = instance();
    {
      std::lock_guard lock(r.mutex);
      r.shown.clear();
      r.answers = std::move(script);
    }
    runtime::bind_box_presenter(&BoxRecorder::present);
    return r;
  }
  std::vector<runtime::BoxRequest> boxes() {
    std::lock_guard lock(mutex);
    return shown;
  }
};

}  // namespace testsupport
