// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/sequence_gate.h"

#include <array>

#include "runtime/secrets.h"

namespace platform {

namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kBel = 0x07;
constexpr unsigned char kSt = 0x9c;  // 8-bit string terminator
constexpr size_t kMaxArguments = 4;
constexpr int kMaxDigits = 7;

bool is_c1(unsigned char b) {
  return b >= 0x80 && b < 0xa0;
}

// The sequence a byte after Esc begins: CSI, a control string, or none.
GateState state_after_esc(unsigned char b) {
  if (b == '[') return GateState::Csi;
  if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') return GateState::String;
  return GateState::Ground;
}

// The same for the 8-bit introducers of a terminal without UTF-8.
GateState state_after_c1(unsigned char b) {
  if (b == 0x9b) return GateState::Csi;
  if (b == 0x90 || b == 0x98 || b == 0x9d || b == 0x9e || b == 0x9f) return GateState::String;
  return GateState::Ground;
}

// Continuation bytes a UTF-8 lead byte announces, as libtermkey counts them.
int utf8_following(unsigned char b) {
  if (b >= 0xc0 && b < 0xe0) return 1;
  if (b >= 0xe0 && b < 0xf0) return 2;
  if (b >= 0xf0 && b < 0xf8) return 3;
  if (b >= 0xf8 && b < 0xfc) return 4;
  if (b >= 0xfc && b < 0xfe) return 5;
  return 0;
}

// True for a control sequence libtermkey takes without reading or writing
// outside its tables: numeric arguments only (no private marker, no
// intermediate byte), each 1-7 digits, at most four, and those the final
// byte's handler reads. X10 mouse reports (CSI M without arguments) would
// swallow the next three bytes; the program never asks for them.
bool csi_acceptable(std::string_view params, unsigned char final_byte) {
  std::array<long, kMaxArguments> args{};
  size_t count = 0;
  int digits = 0;
  for (size_t i = 0; i < params.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(params[i]);
    if (c == ';') {
      if (digits == 0) return false;
      digits = 0;
      continue;
    }
    if (c < '0' || c > '9') return false;
    if (digits == 0) {
      if (count == kMaxArguments) return false;
      ++count;
    }
    if (++digits > kMaxDigits) return false;
    args[count - 1] = args[count - 1] * 10 + (c - '0');
  }
  if (!params.empty() && digits == 0) return false;  // ends in ';'
  switch (final_byte) {
    case '~':
      return count >= 1 && (args[0] != 27 || count == 3);
    case 'u':
      return count >= 1;
    case 'M':
      return count >= 3;
    default:
      return true;
  }
}

// The held bytes may be typed ones (Esc and a PIN digit is Alt with it):
// they are wiped, not only forgotten.
void reset(SequenceGate& gate) {
  gate.state = GateState::Ground;
  runtime::wipe(gate.held);
  gate.intro_length = 0;
}

void hold(SequenceGate& gate, GateState state, unsigned char b) {
  gate.state = state;
  gate.held += static_cast<char>(b);
  gate.intro_length = gate.held.size();
}

void pass_key_byte(SequenceGate& gate, unsigned char b, std::string& out) {
  out += static_cast<char>(b);
  gate.utf8_continuations = gate.utf8 ? utf8_following(b) : 0;
}

void ground(SequenceGate& gate, unsigned char b, std::string& out) {
  if (gate.utf8 && gate.utf8_continuations > 0 && b >= 0x80 && b < 0xc0) {
    --gate.utf8_continuations;
    out += static_cast<char>(b);
    return;
  }
  gate.utf8_continuations = 0;
  if (b == kEsc) return hold(gate, GateState::Escape, b);
  if (is_c1(b)) {
    // A UTF-8 terminal never sends a C1 byte on its own; libtermkey would
    // take 0x9b as CSI and 0x9d as OSC all the same.
    if (gate.utf8) return;
    const GateState state = state_after_c1(b);
    if (state != GateState::Ground) return hold(gate, state, b);
  }
  pass_key_byte(gate, b, out);
}

void escape(SequenceGate& gate, unsigned char b, std::string& out) {
  if (b == kEsc) {
    // Esc Esc may still be Alt with a sequence; a third Esc lets the first go.
    if (gate.held.size() == 2) {
      out += static_cast<char>(kEsc);
      gate.lone_esc_passed = true;
    } else {
      gate.held += static_cast<char>(kEsc);
    }
    return;
  }
  GateState state = state_after_esc(b);
  if (is_c1(b)) {
    if (gate.utf8) return;  // a stray C1 byte, as in the ground state
    state = state_after_c1(b);
  }
  if (state != GateState::Ground) return hold(gate, state, b);
  out += gate.held;  // Esc, or Alt with the key that follows
  reset(gate);
  pass_key_byte(gate, b, out);
}

void csi(SequenceGate& gate, unsigned char b, std::string& out) {
  if (b >= 0x20 && b < 0x40) {  // parameter and intermediate bytes
    gate.held += static_cast<char>(b);
    if (gate.held.size() >= kMaxSequenceBytes) {
      reset(gate);
      gate.state = GateState::DiscardCsi;
    }
    return;
  }
  if (b >= 0x40 && b < 0x7f) {  // the final byte
    const std::string_view params = std::string_view(gate.held).substr(gate.intro_length);
    if (csi_acceptable(params, b)) {
      out += gate.held;
      out += static_cast<char>(b);
    }
    return reset(gate);
  }
  // Any other byte cuts the sequence off; it counts on its own.
  reset(gate);
  ground(gate, b, out);
}

void discard_csi(SequenceGate& gate, unsigned char b, std::string& out) {
  if (b >= 0x20 && b < 0x40) return;
  reset(gate);
  if (b < 0x20 || b >= 0x7f) ground(gate, b, out);
}

bool ends_string(const SequenceGate& gate, unsigned char b) {
  return b == kBel || (!gate.utf8 && b == kSt);
}

// Esc inside a control string: Esc \ ends it, anything else cuts it off
// and begins anew after the Esc.
void string_escape(SequenceGate& gate, unsigned char b, std::string& out) {
  reset(gate);
  if (b == '\\') return;
  hold(gate, GateState::Escape, kEsc);
  escape(gate, b, out);
}

void control_string(SequenceGate& gate, unsigned char b) {
  if (ends_string(gate, b)) return reset(gate);  // a report, never a key: dropped
  gate.held += static_cast<char>(b);
  if (b == kEsc) {
    gate.state = GateState::StringEscape;
  } else if (gate.held.size() >= kMaxSequenceBytes) {
    reset(gate);
    gate.state = GateState::DiscardString;
  }
}

void discard_string(SequenceGate& gate, unsigned char b) {
  if (ends_string(gate, b)) return reset(gate);
  if (b == kEsc) gate.state = GateState::DiscardStringEscape;
}

void step(SequenceGate& gate, unsigned char b, std::string& out) {
  switch (gate.state) {
    case GateState::Ground:
      return ground(gate, b, out);
    case GateState::Escape:
      return escape(gate, b, out);
    case GateState::Csi:
      return csi(gate, b, out);
    case GateState::DiscardCsi:
      return discard_csi(gate, b, out);
    case GateState::String:
      return control_string(gate, b);
    case GateState::StringEscape:
    case GateState::DiscardStringEscape:
      return string_escape(gate, b, out);
    case GateState::DiscardString:
      return discard_string(gate, b);
  }
}

// rxvt sends Shift with Insert, Delete, Home, End, Page Up and Page Down
// as CSI n $, which has no final byte by the rules above.
bool is_rxvt_shifted_key(const SequenceGate& gate) {
  const std::string_view params = std::string_view(gate.held).substr(gate.intro_length);
  if (gate.held[gate.intro_length - 1] != '[' || params.size() < 2 || params.back() != '$') {
    return false;
  }
  for (char c : params.substr(0, params.size() - 1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

void pass_through_gate(SequenceGate& gate, std::string_view bytes, std::string& out) {
  for (char c : bytes) step(gate, static_cast<unsigned char>(c), out);
}

bool gate_waiting(const SequenceGate& gate) {
  return gate.state != GateState::Ground;
}

GateRelease release_gate(SequenceGate& gate) {
  GateRelease release;
  switch (gate.state) {
    case GateState::Escape:
      release.forced = gate.held;
      break;
    case GateState::Csi:
      if (is_rxvt_shifted_key(gate)) {
        release.complete = gate.held;
        break;
      }
      [[fallthrough]];
    case GateState::String:
    case GateState::StringEscape:
      release.forced.assign(gate.held, 0, gate.intro_length);
      release.rest.assign(gate.held, gate.intro_length);
      break;
    default:
      break;
  }
  reset(gate);
  return release;
}

}  // namespace platform
