// SPDX-License-Identifier: GPL-2.0-or-later
// The gate in front of libtermkey: escape sequences from the terminal are
// held until they end and only those libtermkey handles safely go on.
//
// libtermkey 0.22 indexes a 64-entry table with the whole command of a CSI
// sequence that has an intermediate byte (ESC [ - C crashes it), writes past
// its 16 arguments, reads arguments that were never given (ESC [ 27 ~,
// ESC [ u) and keeps an unfinished control string (ESC ] ...) in its
// 256-byte buffer until the buffer is full. So a CSI sequence goes on only
// when it is short, has no intermediate bytes, at most four numeric
// arguments of at most seven digits and the arguments its final byte needs;
// control strings (OSC, DCS, APC, PM, SOS) never go on: they are reports,
// not keys. Whatever is longer than kMaxSequenceBytes is dropped up to its
// end, or up to the time-out when no end comes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline constexpr size_t kMaxSequenceBytes = 64;

enum class GateState : unsigned char {
  Ground,         // between sequences
  Escape,         // after Esc (or Esc Esc: Alt with Esc)
  Csi,            // inside a control sequence
  String,         // inside a control string
  StringEscape,   // Esc inside a control string: the start of ST or of something new
  DiscardCsi,     // the rest of an over-long control sequence
  DiscardString,  // the rest of an over-long control string
  DiscardStringEscape,
};

struct SequenceGate {
  bool utf8 = true;
  GateState state = GateState::Ground;
  std::string held;            // the sequence so far, from its Esc or 8-bit introducer
  size_t intro_length = 0;     // bytes of `held` up to and including the introducer
  int utf8_continuations = 0;  // continuation bytes the last UTF-8 lead byte still expects
  // An Esc was just let go on its own (the first of three): libtermkey must
  // take it as a key before any later byte, or it would join them into a
  // sequence the gate never saw.
  bool lone_esc_passed = false;
};

// Passes `bytes` through the gate, appending to `out` what may go on to
// libtermkey now; the start of a sequence is held back.
void pass_through_gate(SequenceGate& gate, std::string_view bytes, std::string& out);

// True while the gate holds the start of a sequence or drops the rest of one.
bool gate_waiting(const SequenceGate& gate);

// What the gate held when no more bytes came in time.
struct GateRelease {
  std::string forced;    // Esc and its introducer, to be taken at once as Esc or Alt+key
  std::string complete;  // a sequence to be taken as it is (rxvt's CSI n $ keys)
  std::string rest;      // the bytes after the introducer, to pass through the gate again
};

// Empties the gate (back to its ground state) and returns what it held.
GateRelease release_gate(SequenceGate& gate);

}  // namespace platform
