// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the terminal's key input: bytes as a terminal sends
// them, in reads of any size with time-outs between them, through the paste
// splitter, the sequence gate and libtermkey to key actions. It must never
// crash, and after the last read a bounded number of time-outs must leave
// nothing waiting (a decoder that waits for ever is a frozen keyboard).
//
// The first byte chooses the terminal: bit 0 UTF-8, bits 1-2 the terminal
// type, bit 3 a time-out after every read. The second gives the size of
// each read (0: all at once); the rest are the bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/terminal/key_input.h"

namespace {

constexpr std::array<const char*, 4> kTerminalTypes{"xterm-256color", "linux", "rxvt-unicode",
                                                    "dumb"};

// libtermkey reads terminfo when it is set up: once per kind of terminal.
platform::KeyDecoder& decoder_for(size_t kind) {
  static std::array<std::optional<platform::KeyDecoder>, 8> decoders;
  auto& decoder = decoders[kind];
  if (!decoder) decoder = platform::open_key_decoder(kTerminalTypes[kind >> 1], (kind & 1) != 0);
  if (!decoder) __builtin_trap();
  return *decoder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const size_t read_size = data[1] == 0 ? size : data[1];
  const bool time_out_each_read = (flags & 8) != 0;
  const size_t kind = flags & 7;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  platform::KeyInput input{decoder_for(kind), platform::PasteSplitter{}};
  input.decoder.gate = platform::SequenceGate{};
  input.decoder.gate.utf8 = (kind & 1) != 0;
  std::vector<platform::InputKey> keys;
  while (!bytes.empty()) {
    const std::string_view piece = bytes.substr(0, read_size);
    bytes.remove_prefix(piece.size());
    platform::read_key_bytes(input, piece, keys);
    if (time_out_each_read && platform::key_input_waiting(input)) {
      platform::key_input_timed_out(input, keys);
    }
  }
  for (size_t time_outs = 0; platform::key_input_waiting(input); ++time_outs) {
    if (time_outs > size) __builtin_trap();  // a time-out that takes nothing
    platform::key_input_timed_out(input, keys);
  }
  // Every byte is either part of some key or dropped: never more keys than bytes.
  if (keys.size() > size) __builtin_trap();
  decoder_for(kind) = input.decoder;  // the same libtermkey handle, its buffer empty
  return 0;
}
