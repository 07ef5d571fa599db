// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/key_input.h"

namespace platform {

namespace {

void add_keys(const std::vector<KeyAction>& events, const InputPiece& piece,
              std::vector<InputKey>& keys) {
  for (const KeyAction& event : events) {
    keys.push_back(InputKey{event, piece.pasted, piece.after_paste});
  }
}

void decode_piece(KeyDecoder& decoder, const InputPiece& piece, std::vector<InputKey>& keys) {
  std::vector<KeyAction> events;
  decode_key_bytes(decoder, piece.bytes, events);
  if (piece.pasted) {
    while (key_bytes_waiting(decoder)) flush_key_bytes(decoder, events);
  }
  add_keys(events, piece, keys);
}

}  // namespace

void read_key_bytes(KeyInput& input, std::string_view bytes, std::vector<InputKey>& keys) {
  for (const InputPiece& piece : split_pasted(input.splitter, bytes)) {
    decode_piece(input.decoder, piece, keys);
  }
}

bool key_input_waiting(const KeyInput& input) {
  return key_bytes_waiting(input.decoder) || !input.splitter.held.empty() ||
         input.splitter.in_paste;
}

int key_input_wait_ms(const KeyInput& input) {
  return input.splitter.in_paste ? kPasteEndWait_ms : key_wait_ms(input.decoder);
}

void key_input_timed_out(KeyInput& input, std::vector<InputKey>& keys) {
  const InputPiece held = release_held(input.splitter);
  decode_piece(input.decoder, held, keys);
  std::vector<KeyAction> events;
  flush_key_bytes(input.decoder, events);
  add_keys(events, InputPiece{input.splitter.in_paste, {}, false}, keys);
  input.splitter.in_paste = false;
}

}  // namespace platform
