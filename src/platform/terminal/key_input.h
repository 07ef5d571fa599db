// SPDX-License-Identifier: GPL-2.0-or-later
// The keys in the bytes read from the terminal: pastes split off first
// (bracketed paste), then both kinds decoded to key actions. The whole way
// from bytes to actions, without the terminal itself.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/presenter/key_event.h"
#include "platform/terminal/key_decoding.h"
#include "platform/terminal/paste.h"

namespace platform {

// A paste whose end mark does not come ends once no byte has come for this
// long; what follows is typed again, so Ctrl+C and Ctrl+S act.
inline constexpr int kPasteEndWait_ms = 1000;

struct KeyInput {
  KeyDecoder decoder;
  PasteSplitter splitter;
};

struct InputKey {
  KeyAction action;
  bool pasted = false;  // part of a paste: it arrives whole and breaks nothing
  // Typed after a paste's end mark, in the same read: it follows the paste
  // into the queue instead of being dropped while the paste waits for room.
  bool after_paste = false;
};

// The key actions of the next bytes read, appended to `keys` in order. A
// paste is decoded to its end, so nothing of it runs on into what is typed
// after it.
void read_key_bytes(KeyInput& input, std::string_view bytes, std::vector<InputKey>& keys);

// The most keys a read of `bytes` bytes can add (with what waits from
// before): a vector with this much room never grows, and so never leaves a
// copy of its keys behind.
size_t most_keys_of(size_t bytes);

// True while bytes wait for more, or a paste for its end mark: poll no
// longer than key_input_wait_ms after the last byte read.
bool key_input_waiting(const KeyInput& input);
int key_input_wait_ms(const KeyInput& input);

// No more bytes came in time: what waits is taken as it is, and a paste
// still open ends.
void key_input_timed_out(KeyInput& input, std::vector<InputKey>& keys);

}  // namespace platform
