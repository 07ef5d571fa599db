// SPDX-License-Identifier: GPL-2.0-or-later
// Both passes of a direction chained in memory, with no file between them:
// enciphering as one composed table, deciphering as the inverse
// substitution table feeding the decode tables. The tables are the ones
// the statement passes run their ordinary bytes through, so the chain holds
// no rule of its own; what it cannot take (a byte 26) stays the statements'
// affair, and resume_point tells how the statements pick up where the chain
// stopped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "cipher/byte_runs.h"
#include "cipher/cipher_state.h"

namespace cipher {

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

// A map as the enciphering loop reads it: each entry packed in one word,
// once with every mark for the byte-by-byte loop, once for the loop over
// groups of ordinary bytes.
struct PackedMap {
  std::array<uint64_t, 256> exact{};
  std::array<uint64_t, 256> fast{};
};

// The tables of both passes for one direction and key, and how far the
// chain has come through its input.
struct ChainedPasses {
  int32_t mode = kEncipher;  // CipherMode
  ByteMap first;             // the first pass alone (code pass, or inverse substitution)
  ByteMap encipher;          // the code pass, then the substitution pass
  PackedMap packed;          // `encipher`
  DecodeMap decode;
  int32_t pending = 0;       // the decode pass's pending code between blocks
  int64_t left_out = 0;      // enciphering: bytes taken that the code pass writes nothing for
  bool taken_any = false;    // the chain has taken a byte
  bool first_wrote = false;  // the first pass has written a byte
  int last_taken = -1;       // the byte the chain took last
};

ChainedPasses chained_passes(const CipherState& state, int32_t mode);

// Room `output` needs for what both passes write for `input_bytes` bytes.
size_t chain_room_bytes(const ChainedPasses& passes, size_t input_bytes);

// Puts what both passes write for `input` at `output`, `written` telling how
// much; returns the bytes taken, stopping before the first byte left to the
// statements (what was put is then exactly the share of the bytes taken).
size_t chain_block(ChainedPasses& passes, std::span<const uint8_t> input, uint8_t* output,
                   size_t& written);

// Whether a block's share depends on nothing before it, as when
// enciphering: then encipher_block may work blocks in any order, and
// several threads may share `passes`.
bool blocks_stand_alone(const ChainedPasses& passes);

// chain_block for a block on its own, `passes` left untouched (only where
// blocks_stand_alone); `left_out` gets the bytes taken that the code pass
// writes nothing for.
size_t encipher_block(const ChainedPasses& passes, std::span<const uint8_t> input, uint8_t* output,
                      size_t& written, int64_t& left_out);

// Deciphering: the decode pass's pending code after `tail`, the bytes just
// before a block, worked out as if a file began with them. Only a guess:
// from the first letter of `tail` that cannot close a pair it is the code
// the whole file has, but a run of escape letters may pair the other way
// from what came before. A block worked out from it before the one before
// it must be checked against the code that block ends with.
int32_t pending_guess(const ChainedPasses& passes, std::span<const uint8_t> tail);

// How the statement passes resume where the chain stopped. They are run
// on a file of their own: `lead` (when there is one), then the rest of the
// input. The lead puts a fresh run in the state the chain had reached: the
// same escape letter pending when deciphering, and the first pass having
// written something or not (a pass whose file starts with a byte 26 takes
// it as the end of the file, with no report). What the passes write for
// the lead, its first `lead_output` bytes, is not part of the output.
struct ResumePoint {
  std::optional<uint8_t> lead;  // none while the chain has taken nothing
  size_t lead_output = 0;
};
// Nullopt when no byte leads to that state (no key the PIN prompt gives).
std::optional<ResumePoint> resume_point(const ChainedPasses& passes);

}  // namespace cipher
