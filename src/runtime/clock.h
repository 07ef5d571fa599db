// SPDX-License-Identifier: GPL-2.0-or-later
// Plain timed sleeps: the bell's pause and the closing prompt's key wait.
// Waits for an event sleep on the doorbell (doorbell.h) instead.
#pragma once

#include <chrono>
#include <thread>

namespace runtime {

inline void sleep_ms(int delay_ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
}

}  // namespace runtime
