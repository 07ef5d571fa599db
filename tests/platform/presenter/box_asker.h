// SPDX-License-Identifier: GPL-2.0-or-later
// A thread that asks the box broker for a box, as the logic thread asks for
// a report, and keeps the answer; and waits on the doorbell with a limit,
// so that a broken broker fails a test rather than hanging it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/presenter/box_broker.h"
#include "runtime/doorbell.h"
#include "runtime/run_state.h"

namespace box_test {

constexpr auto kPatience = std::chrono::seconds(10);

// Sleeps on the doorbell until `done()` holds; false after kPatience.
template <class Done>
bool wait_for(Done done) {
  const auto limit = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    const uint32_t seen = runtime::doorbell_rings();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > limit) return false;
    runtime::wait_for_doorbell(seen, 50);
  }
}

// The titles of the open boxes, oldest first.
inline std::vector<std::string> open_titles() {
  std::vector<std::string> titles;
  for (const platform::OpenBox& box : platform::open_boxes().boxes) {
    titles.push_back(box.request.title);
  }
  return titles;
}

inline bool box_open(const std::string& title) {
  const std::vector<std::string> titles = open_titles();
  return std::find(titles.begin(), titles.end(), title) != titles.end();
}

// The broker's id of the open box with this title (0: none).
inline uint64_t box_id(const std::string& title) {
  for (const platform::OpenBox& box : platform::open_boxes().boxes) {
    if (box.request.title == title) return box.id;
  }
  return 0;
}

// An end that cannot wait: what SIGTERM and the shutdown set together.
inline void end_at_once() {
  runtime::run_state.end_at_once.store(1);
  runtime::run_state.stop_requested.store(1);
  runtime::ring_doorbell();
}

class BoxAsker {
 public:
  explicit BoxAsker(runtime::BoxRequest request) : request_(std::move(request)) {
    thread_ = std::thread([this] {
      answer_ = platform::ask_box(request_);
      done_.store(true);
      runtime::ring_doorbell();
    });
  }
  BoxAsker(const BoxAsker&) = delete;
  BoxAsker& operator=(const BoxAsker&) = delete;

  // A test that failed before the answer lets the asker go, by both ways a
  // broker has of giving up on a box.
  ~BoxAsker() {
    if (!wait_for([this] { return done_.load(); })) {
      end_at_once();
      platform::display_gone();
    }
    thread_.join();
  }

  bool answered() const { return done_.load(); }

  // The answer, once the asker has it; nothing after kPatience.
  std::optional<runtime::BoxAnswer> answer() {
    if (!wait_for([this] { return done_.load(); })) return std::nullopt;
    return answer_;
  }

 private:
  runtime::BoxRequest request_;
  std::atomic<bool> done_{false};
  runtime::BoxAnswer answer_{};  // written before done_, read after it
  std::thread thread_;
};

}  // namespace box_test
