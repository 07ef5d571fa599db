// SPDX-License-Identifier: GPL-2.0-or-later
#include "cipher/byte_runs.h"

#include <algorithm>
#include <cstring>

#include "cipher/code_table.h"
#include "cipher/pass_through.h"
#include "runtime/char_codes.h"
#include "runtime/streams.h"

namespace cipher {

using namespace runtime;

bool byte_runs_enabled = true;

namespace {

using runtime::kEndOfText;          // its read ends the input: the statements' affair
constexpr size_t kRunBytes = 4096;  // between two statement checks
constexpr size_t kMostPerByte = 4;  // output bytes an ordinary entry may hold

// Records `written` as what byte `b` gives; a longer text is left to the
// statements.
void set_entry(ByteMap& map, int b, const Text& written) {
  auto index = static_cast<size_t>(b);
  if (b == kEndOfText || written.bytes.size() > kMostPerByte) return;
  map.ordinary[index] = true;
  map.length[index] = static_cast<uint8_t>(written.bytes.size());
  std::copy(written.bytes.begin(), written.bytes.end(), map.output[index].begin());
}

template <class Next>
size_t run(const ByteMap& map, int32_t in, int32_t out, Next next) {
  if (!byte_runs_enabled) return 0;
  auto input = held_input(in);
  auto room = output_room(out);
  size_t limit = std::min(input.size(), kRunBytes);
  size_t taken = 0;
  size_t written = 0;
  while (taken < limit && room.size() - written >= kMostPerByte) {
    const ByteMap& m = next(input[taken], map);
    uint8_t b = input[taken];
    if (!m.ordinary[b]) break;
    std::copy_n(m.output[b].begin(), kMostPerByte, room.begin() + static_cast<ptrdiff_t>(written));
    written += m.length[b];
    ++taken;
  }
  consume_input(in, taken);
  commit_output(out, written);
  return taken;
}

}  // namespace

ByteMap code_pass_map(const CipherState& s) {
  ByteMap map;
  for (int a = 0; a < 256; ++a) {
    const Text& e = s.code_table[static_cast<size_t>(a)];
    set_entry(map, a, text_equal(right_part(e, 1), " ") != 0 ? left_part(e, 1) : e);
  }
  return map;
}

ByteMap substitution_map(const CipherState& s) {
  ByteMap map;
  for (int a = 0; a < 256; ++a) {
    Text c = char_from_code(a);
    set_entry(map, a, passes_through(a) ? c : substring(s.active_key, a - 96, 1));
  }
  return map;
}

ByteMap inverse_substitution_map(const CipherState& s) {
  ByteMap map;
  for (int a = 0; a < 256; ++a) {
    Text c = char_from_code(a);
    set_entry(map, a,
              passes_through(a) ? c : substring(s.key_alphabets[0], find(s.active_key, c), 1));
  }
  return map;
}

DecodeMap decode_map(const CipherState& s) {
  DecodeMap map;
  // The pass tests the last escape letter first.
  for (int32_t k = 4; k >= 1; --k) {
    uint8_t letter = byte_at(EscapeSet, k);
    if (map.escape_of[letter] == 0) map.escape_of[letter] = static_cast<uint8_t>(k);
  }
  for (int b = 0; b < 256; ++b) {
    Text c = char_from_code(b);
    set_entry(map.plain, b, find(EscapeSet, c) < 1 ? c : Text());
    for (int32_t k = 1; k <= 4; ++k) {
      // Every code the pair equals writes its character, in table order;
      // a pair that names nothing writes its second character unless that
      // is an escape letter too.
      Text pair = concat(substring(EscapeSet, k, 1), c);
      Text written;
      bool named = false;
      for (size_t i = 0; i < 128; ++i) {
        if (text_equal(pair, s.code_table[i]) != 0) {
          written = concat(written, char_from_code(static_cast<int32_t>(i)));
          named = true;
        }
      }
      if (!named && find(EscapeSet, c) < 1) written = c;
      set_entry(map.pair[static_cast<size_t>(k)], b, written);
    }
  }
  return map;
}

size_t map_run(const ByteMap& map, int32_t in, int32_t out) {
  return run(map, in, out, [](uint8_t, const ByteMap& m) -> const ByteMap& { return m; });
}

size_t decode_run(const DecodeMap& map, int32_t& pending, int32_t in, int32_t out) {
  if (pending < 0 || pending > 255) return 0;
  // Each byte taken ends an iteration: a completed pair leaves 0 pending,
  // any other byte its own code.
  return run(map.plain, in, out, [&](uint8_t b, const ByteMap&) -> const ByteMap& {
    uint8_t k = map.escape_of[static_cast<size_t>(pending)];
    const ByteMap& m = k != 0 ? map.pair[k] : map.plain;
    if (m.ordinary[b]) pending = k != 0 ? 0 : b;
    return m;
  });
}

}  // namespace cipher

namespace cipher {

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
  // One load per byte: the entry's bytes, its length above them, and a
  // mark above that for a byte that is not ordinary.
  static_assert(kEntryBytes == sizeof(uint32_t));
  constexpr int kLengthShift = 8 * kEntryBytes;
  constexpr uint64_t kNotOrdinary = uint64_t{1} << (kLengthShift + 8);
  std::array<uint64_t, 256> packed;
  for (size_t b = 0; b < 256; ++b) {
    uint32_t bytes = 0;
    std::memcpy(&bytes, map.output[b].data(), kEntryBytes);
    uint64_t entry = bytes | uint64_t{map.length[b]} << kLengthShift;
    packed[b] = map.ordinary[b] ? entry : kNotOrdinary;
  }
  size_t taken = 0;
  size_t put = 0;
  for (; taken < input.size(); ++taken) {
    uint64_t entry = packed[input[taken]];
    if (entry & kNotOrdinary) break;
    // The whole entry goes; only its length counts.
    auto bytes = static_cast<uint32_t>(entry);
    std::memcpy(output + put, &bytes, kEntryBytes);
    put += (entry >> kLengthShift) & 0xFF;
  }
  written = put;
  return taken;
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

}  // namespace cipher
