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

// Bytes one entry may hold.
inline constexpr size_t kEntryBytes = std::tuple_size_v<decltype(ByteMap::output)::value_type>;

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

}  // namespace cipher
