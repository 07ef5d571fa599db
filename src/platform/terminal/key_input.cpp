// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/key_input.h"

namespace platform {

namespace {

void add_keys(const std::vector<KeyAction>& events, bool pasted, std::vector<InputKey>& keys) {
  for (const KeyAction& event : events) keys.push_back(InputKey{event, pasted});
}

void decode_piece(KeyDecoder& decoder, const InputPiece& piece, std::vector<InputKey>& keys) {
  std::vector<KeyAction> events;
  decode_key_bytes(decoder, piece.bytes, events);
  if (piece.pasted) {
    while (key_bytes_waiting(decoder)) flush_key_bytes(decoder, events);
  }
  add_keys(events, piece.pasted, keys);
}

}  // namespace

void read_key_bytes(KeyInput& input, std::string_view bytes, std::vector<InputKey>& keys) {
  for (const InputPiece& piece : split_pasted(input.splitter, bytes)) {
    decode_piece(input.decoder, piece, keys);
  }
}

bool key_input_waiting(const KeyInput& input) {
  return key_bytes_waiting(input.decoder) || !input.splitter.held.empty();
}

void key_input_timed_out(KeyInput& input, std::vector<InputKey>& keys) {
  decode_piece(input.decoder, release_held(input.splitter), keys);
  std::vector<KeyAction> events;
  flush_key_bytes(input.decoder, events);
  add_keys(events, input.splitter.in_paste, keys);
}

}  // namespace platform
