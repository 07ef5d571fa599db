// SPDX-License-Identifier: GPL-2.0-or-later
// Each statement is followed by after(line) or decided by test(cond, line);
// the line numbers are the ones an error report shows.
#include "cipher/decrypt.h"

#include "cipher/byte_runs.h"
#include "cipher/code_table.h"
#include "runtime/statements.h"
#include "runtime/streams.h"

namespace cipher {

using namespace runtime;

// The statements keep their columns: clang-format would fold them.
// clang-format off

namespace {

// The pair `letter` + c against every code of the table; a match writes
// its character (at `write_line`) and empties c. The pair is complete
// either way, so a := 0 keeps the next character from continuing it.
void decode_pair(const CipherState& s, const Text& letter, Text& c, int32_t& a,
                 uint32_t write_line) {
  Text pair = concat(letter, c);                                         after(write_line - 3);
  float i = 0;
  count_up(i, 0, 127, write_line - 2, [&] {
    auto code = static_cast<int32_t>(i);
    if (test(text_equal(pair, s.code_table[static_cast<size_t>(code)]) != 0, write_line - 1)) {
      c = Text();                                                        after(write_line);
      write_text(2, char_from_code(code));                               after(write_line);
    }
  });
  a = 0;                                                                 after(write_line + 1);
}

void counted_decode_pass(const CipherState& s, const JobFiles& files, FitCount* fit);

}  // namespace

void decrypt_file(const CipherState& s, const JobFiles& files) {
  inverse_substitution_pass(s, files);
  decode_pass(s, files);
}

void decrypt_file(const CipherState& s, const JobFiles& files, FitCount& fit) {
  inverse_substitution_pass(s, files);
  decode_pass(s, files, fit);
}

void decode_pass(const CipherState& s, const JobFiles& files) {
  counted_decode_pass(s, files, nullptr);
}

void decode_pass(const CipherState& s, const JobFiles& files, FitCount& fit) {
  counted_decode_pass(s, files, &fit);
}

void inverse_substitution_pass(const CipherState& s, const JobFiles& files) {
  const ByteMap runs = inverse_substitution_map(s);
  open_stream(files.source, StreamMode::Input, 1);                       after(117);
  open_stream(files.middle, StreamMode::Output, 2);                      after(118);
  while (test(stream_at_end(1) != -1, 119)) {
    if (map_run(runs, 1, 2) > 0) continue;  // ordinary bytes, as the statements below would
    Text c = read_chars(1, 1);                                           after(120);
    int32_t a = char_code(c);                                            after(121);
    Text output;
    if (test(a < 48, 122)) {
      output = c;                                                        after(123);
    } else if (test(a > 127, 124)) {
      output = c;                                                        after(125);
    } else {
      int32_t p = find(s.active_key, c);                                 after(127);
      output = substring(s.key_alphabets[0], p, 1);                      after(128);
    }
    write_text(2, output);                                               after(133);
  }
  close_stream(1);                                                       after(134);
  close_stream(2);                                                       after(135);
}

namespace {

void counted_decode_pass(const CipherState& s, const JobFiles& files, FitCount* fit) {
  const DecodeMap runs = decode_map(s);
  const FitRule rule = fit != nullptr ? fit_rule(s.code_table) : FitRule{};
  // Every byte the pass takes, as it takes it.
  auto count = [&](std::span<const uint8_t> taken) {
    if (fit != nullptr) count_code_bytes(rule, *fit, taken);
  };
  open_stream(files.middle, StreamMode::Input, 1);                       after(141);
  open_stream(files.result, StreamMode::Output, 2);                      after(142);
  int32_t pending = 0;                                                   after(143);
  while (test(stream_at_end(1) != -1, 144)) {
    const std::span<const uint8_t> ahead = held_input(1);
    if (size_t run = decode_run(runs, pending, 1, 2); run > 0) {  // as the statements below would
      count(ahead.first(run));
      continue;
    }
    Text c = read_chars(1, 1);                                           after(145);
    count({reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()});
    int32_t q = pending;                                                 after(146);
    int32_t a = char_code(c);                                            after(147);
    // One case per escape letter, the last letter of EscapeSet first.
    if (test(q == byte_at(EscapeSet, 4), 164)) {
      decode_pair(s, substring(EscapeSet, 4, 1), c, a, 168);
    } else if (test(q == byte_at(EscapeSet, 3), 170)) {
      decode_pair(s, substring(EscapeSet, 3, 1), c, a, 174);
    } else if (test(q == byte_at(EscapeSet, 2), 176)) {
      decode_pair(s, substring(EscapeSet, 2, 1), c, a, 180);
    } else if (test(q == byte_at(EscapeSet, 1), 182)) {
      decode_pair(s, substring(EscapeSet, 1, 1), c, a, 186);
    }
    // An empty c (a decoded pair) is found at position 1: nothing to write.
    if (test(find(EscapeSet, c) < 1, 192)) {
      write_text(2, c);                                                  after(193);
    }
    pending = a;                                                         after(194);
  }
  close_stream(1);                                                       after(196);
  close_stream(2);                                                       after(197);
}

}  // namespace

// clang-format on

}  // namespace cipher
