// SPDX-License-Identifier: GPL-2.0-or-later
#include "cipher/byte_runs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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

// Records `written` as what byte `b` gives; a longer text is left to the
// statements.
void set_entry(ByteMap& map, int b, const Text& written) {
  auto index = static_cast<size_t>(b);
  if (b == kEndOfText || written.bytes.size() > kEntryBytes) return;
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
  while (taken < limit && room.size() - written >= kEntryBytes) {
    const ByteMap& m = next(input[taken], map);
    uint8_t b = input[taken];
    if (!m.ordinary[b]) break;
    std::copy_n(m.output[b].begin(), kEntryBytes, room.begin() + static_cast<ptrdiff_t>(written));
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
  // Every code a pair equals writes its character, in table order: the
  // table is read once, each two-character code filed under its pair.
  std::vector<std::string> named(5 * 256);  // [k * 256 + second byte]
  for (size_t i = 0; i < 128; ++i) {
    const std::string& code = s.code_table[i].bytes;
    if (code.size() != 2) continue;
    for (int32_t k = 1; k <= 4; ++k) {
      if (static_cast<uint8_t>(code[0]) != byte_at(EscapeSet, k)) continue;
      named[static_cast<size_t>(k) * 256 + static_cast<uint8_t>(code[1])] += static_cast<char>(i);
    }
  }
  for (int b = 0; b < 256; ++b) {
    Text c = char_from_code(b);
    bool escape = find(EscapeSet, c) >= 1;
    set_entry(map.plain, b, escape ? Text() : c);
    for (size_t k = 1; k <= 4; ++k) {
      // A pair that names nothing writes its second character unless that
      // is an escape letter too.
      const std::string& written = named[k * 256 + static_cast<size_t>(b)];
      set_entry(map.pair[k], b, !written.empty() ? Text{written} : escape ? Text() : c);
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
