// SPDX-License-Identifier: GPL-2.0-or-later
// The one thing every thread of the process sleeps on: a counter that moves
// whenever something a waiter may care about happens (a key, a resume, an
// end request, a changed screen, an answered box). A waiter notes the count,
// tests its own condition and sleeps until the count moves, so nothing is
// missed and nothing polls. Ringing is a single system call and is safe in
// a signal handler.
#pragma once

#include <cstdint>

namespace runtime {

uint32_t doorbell_rings();

// Wakes every thread asleep in wait_for_doorbell. Async-signal-safe.
void ring_doorbell();

// Sleeps until the count is no longer `seen`, or `timeout_ms` has passed
// (negative: no limit). May return early; callers test again.
void wait_for_doorbell(uint32_t seen, int timeout_ms = -1);

// Sleeps until `done()` holds; `done` is tested after every ring.
template <class Done>
void sleep_until(Done done) {
  for (;;) {
    const uint32_t seen = doorbell_rings();
    if (done()) return;
    wait_for_doorbell(seen);
  }
}

}  // namespace runtime
