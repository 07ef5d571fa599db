// SPDX-License-Identifier: GPL-2.0-or-later
#include "cipher/chained_passes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace cipher {

namespace {

// One entry in one 64-bit word, so a byte costs one load: the entry's
// bytes, its length above them, then a mark for a byte that is not
// ordinary and one for a byte the code pass writes nothing for.
static_assert(kEntryBytes == sizeof(uint32_t));
constexpr int kLengthShift = 8 * kEntryBytes;
constexpr int kLeftOutShift = kLengthShift + 9;
constexpr uint64_t kNotOrdinary = uint64_t{1} << (kLengthShift + 8);
constexpr uint64_t kLeftOut = uint64_t{1} << kLeftOutShift;

// The fast loop's entries: the bytes, and in the top byte how far the
// output moves on. A byte that must be looked at on its own (not ordinary,
// or left out) moves it by kCarefulStep, more than a whole group of
// ordinary bytes can, so a group needs one test after it is written rather
// than one per byte before.
constexpr size_t kGroupBytes = 8;
constexpr int kStepShift = 56;
constexpr uint64_t kCarefulStep = 64;
static_assert(kGroupBytes * kEntryBytes < kCarefulStep && kCarefulStep < 256);
// A group with careful bytes writes up to this far past where it began;
// the fast loop runs only while that stays within kEntryBytes per input
// byte, the room every caller gives.
constexpr size_t kFastReachBytes = kGroupBytes * kCarefulStep + kEntryBytes;
constexpr size_t kFastMarginBytes = kFastReachBytes / kEntryBytes;

// `map` packed; with `code`, the bytes it writes nothing for marked.
PackedMap pack(const ByteMap& map, const ByteMap* code = nullptr) {
  PackedMap packed;
  for (size_t b = 0; b < 256; ++b) {
    uint32_t bytes = 0;
    std::memcpy(&bytes, map.output[b].data(), kEntryBytes);
    uint64_t entry = bytes | uint64_t{map.length[b]} << kLengthShift;
    bool left_out = code != nullptr && code->ordinary[b] && code->length[b] == 0;
    if (left_out) entry |= kLeftOut;
    packed.exact[b] = map.ordinary[b] ? entry : kNotOrdinary;
    uint64_t step = map.ordinary[b] && !left_out ? map.length[b] : kCarefulStep;
    packed.fast[b] = bytes | step << kStepShift;
  }
  return packed;
}

// Writes the whole entry (the room is there) and moves on by its length.
inline size_t put_entry(uint8_t* output, size_t put, uint64_t entry, int shift) {
  auto bytes = static_cast<uint32_t>(entry);
  std::memcpy(output + put, &bytes, kEntryBytes);
  return put + ((entry >> shift) & 0xFF);
}

// The loop every enciphered byte goes through; adds the marked bytes
// taken to `left_out`. The common case, a group of eight ordinary bytes,
// costs per byte one load of its entry, one store and one add, with one
// branch per group; a group holding a byte 26 or a byte left out is
// written again byte by byte. Plain C++, which every compiler and
// architecture takes as it is.
size_t map_packed(const PackedMap& packed, std::span<const uint8_t> input, uint8_t* output,
                  size_t& written, int64_t& left_out) {
  const uint8_t* in = input.data();
  const size_t size = input.size();
  const size_t fast_end = size > kFastMarginBytes ? size - kFastMarginBytes : 0;
  size_t taken = 0;
  size_t put = 0;
  int64_t lost = 0;
  for (;;) {
    for (; taken + kGroupBytes <= fast_end; taken += kGroupBytes) {
      const size_t start = put;
#pragma GCC unroll 8
      for (size_t i = 0; i < kGroupBytes; ++i) {
        put = put_entry(output, put, packed.fast[in[taken + i]], kStepShift);
      }
      if (put - start >= kCarefulStep) {
        put = start;
        break;
      }
    }
    // The group that held a careful byte, or the last bytes: one at a time.
    const size_t stop = taken < fast_end ? taken + kGroupBytes : size;
    for (; taken < stop; ++taken) {
      uint64_t entry = packed.exact[in[taken]];
      if (entry & kNotOrdinary) break;
      lost += (entry >> kLeftOutShift) & 1;
      put = put_entry(output, put, entry, kLengthShift);
    }
    if (taken < stop || taken == size) break;
  }
  left_out += lost;
  written = put;
  return taken;
}

// Both passes over `input` from the decode pass's `pending` code, with
// nothing of the chain's progress noted.
size_t chain_bytes(const ChainedPasses& passes, int32_t& pending, int64_t& left_out,
                   std::span<const uint8_t> input, uint8_t* output, size_t& written) {
  if (passes.mode == kEncipher) return map_packed(passes.packed, input, output, written, left_out);
  return chain_into_decode(passes.first, passes.decode, pending, input, output, written);
}

}  // namespace

ByteMap compose_maps(const ByteMap& first, const ByteMap& second) {
  ByteMap map;
  for (size_t b = 0; b < 256; ++b) {
    if (!first.ordinary[b]) continue;
    std::array<uint8_t, kEntryBytes * kEntryBytes> out{};
    size_t length = 0;
    bool ordinary = true;
    for (size_t i = 0; i < first.length[b] && ordinary; ++i) {
      uint8_t x = first.output[b][i];
      ordinary = second.ordinary[x];
      std::copy_n(second.output[x].begin(), second.length[x], out.begin() + length);
      length += second.length[x];
    }
    if (!ordinary || length > kEntryBytes) continue;
    map.ordinary[b] = true;
    map.length[b] = static_cast<uint8_t>(length);
    std::copy_n(out.begin(), kEntryBytes, map.output[b].begin());
  }
  return map;
}

size_t map_bytes(const ByteMap& map, std::span<const uint8_t> input, uint8_t* output,
                 size_t& written) {
  int64_t left_out = 0;
  return map_packed(pack(map), input, output, written, left_out);
}

size_t chain_into_decode(const ByteMap& first, const DecodeMap& second, int32_t& pending,
                         std::span<const uint8_t> input, uint8_t* output, size_t& written) {
  written = 0;
  if (pending < 0 || pending > 255) return 0;
  size_t taken = 0;
  size_t put = 0;
  for (; taken < input.size(); ++taken) {
    uint8_t b = input[taken];
    if (!first.ordinary[b]) break;
    // The byte's whole share of both passes, or nothing of it.
    int32_t next_pending = pending;
    size_t next_put = put;
    bool ordinary = true;
    for (size_t i = 0; i < first.length[b] && ordinary; ++i) {
      uint8_t x = first.output[b][i];
      uint8_t k = second.escape_of[static_cast<size_t>(next_pending)];
      const ByteMap& m = k != 0 ? second.pair[k] : second.plain;
      ordinary = m.ordinary[x];
      std::copy_n(m.output[x].begin(), kEntryBytes, output + next_put);
      next_put += m.length[x];
      next_pending = k != 0 ? 0 : x;
    }
    if (!ordinary) break;
    pending = next_pending;
    put = next_put;
  }
  written = put;
  return taken;
}

ChainedPasses chained_passes(const CipherState& state, int32_t mode) {
  ChainedPasses passes;
  passes.mode = mode;
  if (mode == kEncipher) {
    passes.first = code_pass_map(state);
    passes.encipher = compose_maps(passes.first, substitution_map(state));
    passes.packed = pack(passes.encipher, &passes.first);
  } else {
    passes.first = inverse_substitution_map(state);
    passes.decode = decode_map(state);
  }
  return passes;
}

size_t chain_room_bytes(const ChainedPasses& passes, size_t input_bytes) {
  // One entry per byte read, or one per byte of the first pass's entry.
  size_t per_byte = passes.mode == kEncipher ? kEntryBytes : kEntryBytes * kEntryBytes;
  return input_bytes * per_byte;
}

size_t chain_block(ChainedPasses& passes, std::span<const uint8_t> input, uint8_t* output,
                   size_t& written) {
  size_t taken = chain_bytes(passes, passes.pending, passes.left_out, input, output, written);
  for (size_t i = 0; i < taken && !passes.first_wrote; ++i) {
    passes.first_wrote = passes.first.length[input[i]] > 0;
  }
  if (taken > 0) {
    passes.taken_any = true;
    passes.last_taken = input[taken - 1];
  }
  return taken;
}

bool blocks_stand_alone(const ChainedPasses& passes) {
  return passes.mode == kEncipher;
}

size_t encipher_block(const ChainedPasses& passes, std::span<const uint8_t> input, uint8_t* output,
                      size_t& written, int64_t& left_out) {
  left_out = 0;
  written = 0;
  // Deciphering carries its pending code from block to block: none taken.
  if (!blocks_stand_alone(passes)) return 0;
  return map_packed(passes.packed, input, output, written, left_out);
}

int32_t pending_guess(const ChainedPasses& passes, std::span<const uint8_t> tail) {
  int32_t pending = 0;
  uint8_t out[kEntryBytes * kEntryBytes];
  for (uint8_t b : tail) {
    size_t written = 0;
    // A byte the chain does not take (a 26) leaves the guess as it stands.
    (void)chain_into_decode(passes.first, passes.decode, pending, {&b, 1}, out, written);
  }
  return pending;
}

std::optional<ResumePoint> resume_point(const ChainedPasses& passes) {
  if (!passes.taken_any) return ResumePoint{};
  auto escape = [&](int32_t pending) { return passes.decode.escape_of[pending & 0xFF]; };
  // The byte taken last is the likeliest to do; then every byte in turn.
  std::vector<int> candidates{passes.last_taken};
  for (int b = 0; b < 256; ++b) candidates.push_back(b);
  for (int b : candidates) {
    auto y = static_cast<uint8_t>(b);
    int32_t pending = 0;
    int64_t left_out = 0;
    uint8_t out[kEntryBytes * kEntryBytes];
    size_t written = 0;
    if (chain_bytes(passes, pending, left_out, {&y, 1}, out, written) != 1) continue;
    if ((passes.first.length[y] > 0) != passes.first_wrote) continue;
    if (passes.mode == kDecipher && escape(pending) != escape(passes.pending)) continue;
    return ResumePoint{y, written};
  }
  return std::nullopt;
}

}  // namespace cipher
