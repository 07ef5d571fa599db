// Sleeps of the polling waits; every wait of the program is a poll.
#pragma once

#include <chrono>
#include <thread>

namespace runtime {

inline void sleep_ms(int delay_ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
}

}  // namespace runtime
