// SPDX-License-Identifier: GPL-2.0-or-later
// Runs of ordinary bytes through a pass at once. Each table is worked out
// from the code table, the escape letters and the keys with the same
// operations the pass's statements use, so it holds no rule of its own: one
// entry tells what one whole iteration of the pass loop writes for a byte.
// A run stops before a byte 26 (its read is the statements' affair), when
// the input holds no more bytes or the output has no room, and after a few
// thousand bytes, so the statement checks (pause, stop) come round often.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "cipher/cipher_state.h"

namespace cipher {

// What one iteration writes for each byte; `ordinary` is false where the
// statements must run.
struct ByteMap {
  std::array<std::array<uint8_t, 4>, 256> output{};
  std::array<uint8_t, 256> length{};
  std::array<bool, 256> ordinary{};
};

// The decode pass: `plain` for a byte with no escape letter pending,
// `pair[k]` for a byte that completes escape letter k (1-4), and the escape
// letter that a pending code stands for (0: none).
struct DecodeMap {
  ByteMap plain;
  std::array<ByteMap, 5> pair;
  std::array<uint8_t, 256> escape_of{};
};

// Off: the statements alone run (to compare the two).
extern bool byte_runs_enabled;

ByteMap code_pass_map(const CipherState& s);
ByteMap substitution_map(const CipherState& s);
ByteMap inverse_substitution_map(const CipherState& s);
DecodeMap decode_map(const CipherState& s);

// Carries a run from input stream `in` to output stream `out`; the number
// of bytes consumed (0: the statements take the next byte).
size_t map_run(const ByteMap& map, int32_t in, int32_t out);
// The same for the decode pass, whose `pending` code goes in and out.
size_t decode_run(const DecodeMap& map, int32_t& pending, int32_t in, int32_t out);

// ---- Chaining two passes in memory, with no file between them.

// Bytes one entry may hold.
inline constexpr size_t kEntryBytes = std::tuple_size_v<decltype(ByteMap::output)::value_type>;

// `first` then `second` as one map: a byte is ordinary where everything
// `first` writes for it is ordinary in `second` and the whole fits one entry.
ByteMap compose_maps(const ByteMap& first, const ByteMap& second);

// Carries `input` through `map` to `output`, which has room for kEntryBytes
// per input byte. Returns the bytes consumed, stopping before the first one
// that is not ordinary; `written` tells the bytes put out.
size_t map_bytes(const ByteMap& map, std::span<const uint8_t> input, uint8_t* output,
                 size_t& written);

// The same through `first` and then the decode pass with its `pending`
// code; `output` has room for kEntryBytes * kEntryBytes per input byte. A
// byte is taken only when both passes take all it gives.
size_t chain_into_decode(const ByteMap& first, const DecodeMap& second, int32_t& pending,
                         std::span<const uint8_t> input, uint8_t* output, size_t& written);

}  // namespace cipher
