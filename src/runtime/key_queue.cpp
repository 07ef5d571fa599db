// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/key_queue.h"

#include "runtime/doorbell.h"
#include "runtime/front_end.h"
#include "runtime/run_state.h"

namespace runtime {

KeyQueue key_queue;

namespace {

constexpr uint32_t kSlotMask = kKeySlots - 1;
static_assert((kKeySlots & kSlotMask) == 0, "positions wrap with a mask");

uint16_t pack_key(KeyCode k) {
  return static_cast<uint16_t>(k.ch | (k.scan << 8));
}
KeyCode unpack_key(uint16_t v) {
  return KeyCode{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

}  // namespace

// The writer owns write_pos and the reader owns read_pos. Acquiring the
// other side's position before touching a slot means the writer never
// overwrites a slot the reader has not finished with, and the reader never
// reads a slot before the writer's store to it is visible.
bool push_key(KeyQueue& q, KeyCode key) {
  uint32_t w = q.write_pos.load(std::memory_order_relaxed);
  uint32_t r = q.read_pos.load(std::memory_order_seq_cst);  // see deliver_pasted_key
  if (((w - r) & kSlotMask) == kSlotMask) return false;     // 15 waiting: one slot stays free
  q.slots[w].store(pack_key(key), std::memory_order_relaxed);
  q.write_pos.store((w + 1) & kSlotMask, std::memory_order_release);
  ring_doorbell();  // a reader may be asleep waiting for it
  return true;
}

std::optional<KeyCode> take_key(KeyQueue& q) {
  uint32_t r = q.read_pos.load(std::memory_order_relaxed);
  uint32_t w = q.write_pos.load(std::memory_order_acquire);
  if (r == w) return std::nullopt;
  KeyCode key = unpack_key(q.slots[r].load(std::memory_order_relaxed));
  q.slots[r].store(0, std::memory_order_relaxed);  // a typed PIN stays nowhere
  // Sequentially consistent, with the load after it: see deliver_pasted_key.
  q.read_pos.store((r + 1) & kSlotMask, std::memory_order_seq_cst);
  if (q.writer_waiting.load(std::memory_order_seq_cst) && q.writer_waiting.exchange(false)) {
    ring_doorbell();
    wake_front_end();
  }
  return key;
}

bool key_waiting(const KeyQueue& q) {
  return q.read_pos.load(std::memory_order_acquire) != q.write_pos.load(std::memory_order_acquire);
}

void deliver_key(KeyCode key) {
  uint8_t was = run_state.paused.fetch_and(static_cast<uint8_t>(~1u), std::memory_order_acq_rel);
  if ((was & 1u) == 0) {
    push_key(key_queue, key);
  } else {
    ring_doorbell();  // the key that resumes the program is not seen by it
  }
}

bool deliver_pasted_key(KeyCode key) {
  run_state.paused.fetch_and(static_cast<uint8_t>(~1u), std::memory_order_acq_rel);
  if (!push_key(key_queue, key)) {
    // Ask to be woken, then look again: the reader may have taken a key
    // between the failed push and the request.
    // Each side stores its own flag, then loads the other's: the writer
    // `writer_waiting` then `read_pos` (in push_key), the reader `read_pos`
    // then `writer_waiting` (in take_key). With release and acquire alone
    // both loads may see the old values, and the writer would sleep
    // although the reader has made room without waking it. With all four
    // sequentially consistent they fall into one order, in which at least
    // one of the two loads sees the other side's store.
    key_queue.writer_waiting.store(true, std::memory_order_seq_cst);
    if (!push_key(key_queue, key)) {
      ring_doorbell();  // the program may be paused, waiting for this resume
      return false;
    }
    key_queue.writer_waiting.store(false, std::memory_order_relaxed);
  }
  return true;
}

}  // namespace runtime
