// SPDX-License-Identifier: GPL-2.0-or-later
// The inputs and keys on which two ways of running the cipher passes are
// compared (the byte runs against the statements, the passes chained in
// memory against the passes): every byte value, byte 26 and escape letters
// in every place, under keys that are whole, lose letters, are short,
// repeat or are empty.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "runtime/streams.h"
#include "support/random_inputs.h"

namespace testsupport {

struct NamedInput {
  std::string what;
  std::string bytes;
};

// Inputs of a few bytes to a few thousand, each showing one case.
inline std::vector<NamedInput> pass_inputs(std::mt19937& rng) {
  return {
      {"empty", ""},
      {"every byte, no 26", every_byte(rng, 4000, false)},
      {"every byte, 26 somewhere", every_byte(rng, 5000, true)},
      {"26 first", std::string("\x1a") + "abc"},
      {"26 last", std::string("abc\r\n") + "\x1a"},
      {"line ends", "one\r\ntwo\nthree\rfour\n\r\r\n\n"},
      {"escape letters last", "the end: qzjx"},
      {"escape letter before 26", std::string("aq\x1a") + "bc"},
      {"cipher-like", cipher_like(rng, 20000)},
  };
}

// Inputs longer than a stream block, with a 26 just past a block boundary,
// so that the statements meet it after a run.
inline std::vector<NamedInput> block_edge_inputs(std::mt19937& rng) {
  std::vector<NamedInput> inputs = {
      {"cipher-like, across blocks", cipher_like(rng, 2 * runtime::kStreamBlockBytes + 77)},
      {"every byte, across a block", every_byte(rng, runtime::kStreamBlockBytes + 999, false)},
  };
  inputs.push_back(
      {"26 after a block", cipher_like(rng, runtime::kStreamBlockBytes + 3) + "\x1a" + "tail"});
  return inputs;
}

// PINs as typed for enciphering: whole keys (1234, 0712) and keys that lose
// letters (0090, 0199, 2999).
inline const std::vector<std::string> kPassPins = {"1234", "0090", "0199", "2999", "0712"};
// The same keys typed for deciphering.
inline const std::vector<std::string> kDecipheringPins = {"-1234", "-0090", "-2999"};
// Keys no PIN gives: short, repeating and empty. Characters a key lacks
// vanish when deciphering, and a repeated letter is found at its first place.
inline const std::vector<std::string> kOddKeys = {"zyx", "aabbccddeeffgghhiijjkkllmmnno", "qqqq",
                                                  ""};

}  // namespace testsupport
