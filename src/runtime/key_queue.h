// SPDX-License-Identifier: GPL-2.0-or-later
// Keys typed and not yet read: a ring of 16 slots with at most 15 waiting,
// one writer thread (the front-end) and one reader thread (the logic), no
// lock: each side moves only its own position. A reader waiting for a key
// sleeps on the doorbell, which every delivered key rings.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace runtime {

// A PC key code: a character code, or 0 and a scan code.
struct KeyCode {
  uint8_t ch = 0;
  uint8_t scan = 0;
  bool operator==(const KeyCode&) const = default;
  // Read as one byte (ch) unless ch is 0 and scan is not.
  bool two_byte() const { return ch == 0 && scan != 0; }
};

constexpr int kKeySlots = 16;

struct KeyQueue {
  std::array<std::atomic<uint16_t>, kKeySlots> slots{};
  std::atomic<uint32_t> read_pos{0};
  std::atomic<uint32_t> write_pos{0};
  std::atomic<bool> writer_waiting{false};  // the writer sleeps until a key is taken
};

// Writer side; false (the key dropped) when 15 keys wait.
bool push_key(KeyQueue& q, KeyCode key);
// Reader side. Taking a key wakes a writer that waits for room.
std::optional<KeyCode> take_key(KeyQueue& q);
bool key_waiting(const KeyQueue& q);

// The program's queue, filled by the front-end.
extern KeyQueue key_queue;

// What a front-end calls for every key press: while the program is paused
// the key resumes it and is swallowed, otherwise it is queued (and dropped
// when 15 keys wait).
void deliver_key(KeyCode key);

// For text that must arrive whole (a paste): queues the key and resumes a
// paused program without swallowing anything. False when 15 keys wait: the
// caller keeps the key, and the next key taken wakes the front-end
// (front_end.h).
bool deliver_pasted_key(KeyCode key);

}  // namespace runtime
