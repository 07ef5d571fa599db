// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/doorbell.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>

namespace runtime {

namespace {

std::atomic<uint32_t> rings{0};
static_assert(sizeof(rings) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the kernel waits on the counter's own word");

uint32_t* word() {
  return reinterpret_cast<uint32_t*>(&rings);
}

}  // namespace

uint32_t doorbell_rings() {
  return rings.load(std::memory_order_acquire);
}

// A raw futex rather than std::atomic::notify_all: this runs in signal
// handlers, where only system calls are safe.
void ring_doorbell() {
  rings.fetch_add(1, std::memory_order_acq_rel);
  syscall(SYS_futex, word(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void wait_for_doorbell(uint32_t seen, int timeout_ms) {
  struct timespec limit {};
  struct timespec* limit_ptr = nullptr;
  if (timeout_ms >= 0) {
    limit.tv_sec = timeout_ms / 1000;
    limit.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1'000'000L;
    limit_ptr = &limit;
  }
  // Returns at once when the count has already moved past `seen`.
  syscall(SYS_futex, word(), FUTEX_WAIT_PRIVATE, seen, limit_ptr, nullptr, 0);
}

}  // namespace runtime
