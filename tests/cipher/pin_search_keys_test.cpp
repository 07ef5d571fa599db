// SPDX-License-Identifier: GPL-2.0-or-later
// The search tries every key from the first PIN to the last: a file
// enciphered under a key at either end of the range is found, and its line
// names every PIN that cuts that key, 2999 included.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cipher/code_table.h"
#include "cipher/key_alphabets.h"
#include "cipher/pin_search.h"

namespace {

using namespace cipher;

// A text of the letters a and b and spaces: the code pass leaves it as it
// is, so its enciphering is the key's first two characters in their place.
// Every key has those two, a key that loses letters too.
std::vector<uint8_t> enciphered_under(const Text& key) {
  const std::string text = "abba baab ab ba abab bbaa";
  std::vector<uint8_t> e2;
  for (char c : text) {
    e2.push_back(c == ' ' ? uint8_t{' '} : static_cast<uint8_t>(key.bytes[c == 'a' ? 0 : 1]));
  }
  return e2;
}

TEST(PinSearchKeys, KeysAtBothEndsOfThePinRangeAreFoundWithEveryPinThatCutsThem) {
  CodeTable table;
  build_code_table(table);
  const PinSearch search = pin_search(table);
  ASSERT_GE(search.keys.size(), 2u);
  const PinCandidate* last_pin = nullptr;
  for (const PinCandidate& k : search.keys) {
    if (std::find(k.pins.begin(), k.pins.end(), kHighestPin) != k.pins.end()) last_pin = &k;
  }
  ASSERT_NE(last_pin, nullptr) << "no key is cut by PIN " << kHighestPin;
  for (const PinCandidate* key : {&search.keys.front(), &search.keys.back(), last_pin}) {
    ASSERT_GE(key->key.bytes.size(), 2u);
    const std::vector<PinCandidate> found = find_pins(search, enciphered_under(key->key));
    auto it = std::find_if(found.begin(), found.end(),
                           [&](const PinCandidate& c) { return c.key.bytes == key->key.bytes; });
    ASSERT_NE(it, found.end()) << "the key of PIN " << key->pins.front() << " was not tried";
    EXPECT_EQ(it->pins, key->pins) << "the key of PIN " << key->pins.front();
  }
}

}  // namespace
