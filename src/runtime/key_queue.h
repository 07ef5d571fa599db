// Keys typed and not yet read: a ring of 16 slots with at most 15 waiting,
// one writer thread (the front-end) and one reader thread (the logic), no
// lock: each side moves only its own position.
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
};

// Writer side; false (the key dropped) when 15 keys wait.
bool push_key(KeyQueue& q, KeyCode key);
// Reader side.
std::optional<KeyCode> take_key(KeyQueue& q);
bool key_waiting(const KeyQueue& q);

// The program's queue, filled by the front-end.
extern KeyQueue key_queue;

// What a front-end calls for every key press: while the program is paused
// the key resumes it and is swallowed, otherwise it is queued.
void deliver_key(KeyCode key);

}  // namespace runtime
