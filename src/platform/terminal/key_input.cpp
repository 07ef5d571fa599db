// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/key_input.h"

#include "runtime/secrets.h"

namespace platform {

namespace {

// Room for every key some bytes can give: never more keys than bytes, and
// libtermkey and the gate hold fewer than this many from before. The keys
// may be a typed PIN, so their vector must not grow (which would leave the
// old buffer as it was) and is wiped once they are passed on.
constexpr size_t kKeysHeldBefore = 512;

void add_keys(const std::vector<KeyAction>& events, const InputPiece& piece,
              std::vector<InputKey>& keys) {
  for (const KeyAction& event : events) {
    keys.push_back(InputKey{event, piece.pasted, piece.after_paste});
  }
}

void decode_piece(KeyDecoder& decoder, const InputPiece& piece, std::vector<InputKey>& keys) {
  std::vector<KeyAction> events;
  events.reserve(piece.bytes.size() + kKeysHeldBefore);
  decode_key_bytes(decoder, piece.bytes, events);
  if (piece.pasted) {
    while (key_bytes_waiting(decoder)) flush_key_bytes(decoder, events);
  }
  add_keys(events, piece, keys);
  runtime::wipe(events);
}

}  // namespace

void read_key_bytes(KeyInput& input, std::string_view bytes, std::vector<InputKey>& keys) {
  std::vector<InputPiece> pieces = split_pasted(input.splitter, bytes);
  for (const InputPiece& piece : pieces) decode_piece(input.decoder, piece, keys);
  wipe_pieces(pieces);
}

size_t most_keys_of(size_t bytes) {
  return bytes + kKeysHeldBefore;
}

bool key_input_waiting(const KeyInput& input) {
  return key_bytes_waiting(input.decoder) || !input.splitter.held.empty() ||
         input.splitter.in_paste;
}

int key_input_wait_ms(const KeyInput& input) {
  return input.splitter.in_paste ? kPasteEndWait_ms : key_wait_ms(input.decoder);
}

void key_input_timed_out(KeyInput& input, std::vector<InputKey>& keys) {
  InputPiece held = release_held(input.splitter);
  decode_piece(input.decoder, held, keys);
  runtime::wipe(held.bytes);
  std::vector<KeyAction> events;
  events.reserve(kKeysHeldBefore);
  flush_key_bytes(input.decoder, events);
  add_keys(events, InputPiece{input.splitter.in_paste, {}, false}, keys);
  runtime::wipe(events);
  input.splitter.in_paste = false;
}

}  // namespace platform
