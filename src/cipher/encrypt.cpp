// SPDX-License-Identifier: GPL-2.0-or-later
// Each statement is followed by after(line) or decided by test(cond, line);
// the line numbers are the ones an error report shows.
#include "cipher/encrypt.h"

#include "cipher/byte_runs.h"
#include "runtime/statements.h"
#include "runtime/streams.h"

namespace cipher {

using namespace runtime;

void encrypt_file(const CipherState& s, const JobFiles& files) {
  code_pass(s, files);
  substitution_pass(s, files);
}

// The statements keep their columns: clang-format would fold them.
// clang-format off

void code_pass(const CipherState& s, const JobFiles& files) {
  const ByteMap runs = code_pass_map(s);
  open_stream(files.source, StreamMode::Input, 1);                       after(74);
  open_stream(files.middle, StreamMode::Output, 2);                      after(75);
  while (test(stream_at_end(1) != -1, 76)) {
    if (map_run(runs, 1, 2) > 0) continue;  // ordinary bytes, as the statements below would
    Text c = read_chars(1, 1);                                           after(77);
    int32_t a = char_code(c);                                            after(78);
    const Text& e = s.code_table[static_cast<size_t>(a)];                after(79);
    // A short code ends in a space and is written as its letter alone.
    if (test(text_equal(right_part(e, 1), " ") != 0, 80)) {
      write_text(2, left_part(e, 1));                                    after(81);
    } else {
      write_text(2, e);                                                  after(83);
    }
  }
  close_stream(1);                                                       after(85);
  close_stream(2);                                                       after(86);
}

void substitution_pass(const CipherState& s, const JobFiles& files) {
  const ByteMap runs = substitution_map(s);
  open_stream(files.middle, StreamMode::Input, 1);                       after(90);
  open_stream(files.result, StreamMode::Output, 2);                      after(91);
  while (test(stream_at_end(1) != -1, 92)) {
    if (map_run(runs, 1, 2) > 0) continue;  // ordinary bytes, as the statements below would
    Text c = read_chars(1, 1);                                           after(93);
    int32_t a = char_code(c);                                            after(94);
    Text output;
    if (test(a < 48, 95)) {
      output = c;                                                        after(96);
    } else if (test(a > 127, 97)) {
      output = c;                                                        after(98);
    } else {
      // a (97) is key position 1; outside the key gives nothing.
      output = substring(s.active_key, a - 96, 1);                       after(100);
    }
    write_text(2, output);                                               after(103);
  }
  close_stream(1);                                                       after(104);
  close_stream(2);                                                       after(105);
}

// clang-format on

}  // namespace cipher
