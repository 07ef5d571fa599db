// SPDX-License-Identifier: GPL-2.0-or-later
#include "cipher/key_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cipher/base_alphabet.h"
#include "cipher/key_alphabets.h"
#include "cipher/key_cut.h"
#include "runtime/run_state.h"

using namespace cipher;

namespace {

using cipher_testing::kBaseAlphabet;

// Each call builds fresh alphabets and its own state, because cut_key empties the PIN text it is
// given. Only the cut key is kept.
Text key_for_pin(const std::string& pin) {
  CipherState state;
  build_key_alphabets(state.key_alphabets);
  state.pin_text = Text(pin);
  return cut_key(state.pin_text, state.key_alphabets).key;
}

// Every letter enciphered through the key and deciphered back the way the
// inverse substitution does it (first occurrence in the key).
bool every_letter_comes_back(const std::string& key) {
  // A letter comes back only if the first position of its key byte is the letter's own position. A
  // byte that appears earlier in the key sends the decoding to that earlier letter. A key shorter
  // than 26 bytes cannot carry every letter.
  for (size_t letter = 0; letter < 26; ++letter) {
    if (letter >= key.size()) return false;
    size_t found = key.find(key[letter]);
    if (kBaseAlphabet[found] != kBaseAlphabet[letter]) return false;
  }
  return true;
}

// The pairs 0062/0063, 0175/0176 and 2675/2676 sit on either side of the offset at which the key
// starts to lose letters. A leading minus keeps the result of the same digits.
TEST(KeyCheck, KnownPins) {
  struct Case {
    const char* pin;
    bool lossy;
  } cases[] = {
      {"1234", false}, {"0000", false}, {"", false},     {"0062", false},
      {"0063", true},  {"0090", true},  {"0199", true},  {"2599", true},
      {"2999", true},  {"0175", false}, {"0176", true},  {"2675", false},
      {"2676", true},  {"9975", false}, {"-0090", true}, {"0088", true},
  };
  for (const auto& c : cases) {
    runtime::reset_run_state();
    EXPECT_EQ(key_loses_letters(key_for_pin(c.pin)), c.lossy) << "PIN " << c.pin;
  }
}

TEST(KeyCheck, AgreesWithARoundTripOfEveryLetterForEveryAdvertisedPin) {
  int lossy = 0;
  // Every PIN from 0000 to 2999 is written with four digits, the form the cut reads. The bounds on
  // `lossy` show that both outcomes occur, so the agreement is not vacuous.
  for (int pin = 0; pin <= 2999; ++pin) {
    char typed[12];  // room for any int
    std::snprintf(typed, sizeof typed, "%04d", pin);
    Text key = key_for_pin(typed);
    bool loses = key_loses_letters(key);
    ASSERT_EQ(loses, !every_letter_comes_back(key.bytes)) << "PIN " << typed;
    lossy += loses ? 1 : 0;
  }
  EXPECT_GT(lossy, 0);
  EXPECT_LT(lossy, 3000);
}

TEST(KeyCheck, KeysThatLeaveEveryLetterAsItIs) {
  std::vector<std::string> weak;
  for (int pin = 0; pin <= 2999; ++pin) {
    char typed[12];  // room for any int
    std::snprintf(typed, sizeof typed, "%04d", pin);
    if (key_leaves_letters_unchanged(key_for_pin(typed))) weak.push_back(typed);
  }
  // Only these four PINs give keys that change no letter. The shorter, five-digit or minus-led
  // spellings below cut to the same keys, since a fifth digit drops the first and a minus only
  // picks the mode.
  EXPECT_EQ(weak, (std::vector<std::string>{"0000", "0001", "0030", "0059"}));
  for (const char* typed : {"", "-", "0", "00", "1", "30", "59", "10000", "-0059"}) {
    EXPECT_TRUE(key_leaves_letters_unchanged(key_for_pin(typed))) << "PIN '" << typed << "'";
  }
  EXPECT_FALSE(key_leaves_letters_unchanged(key_for_pin("1234")));
  // Exactly 26 base bytes count as leaving the letters unchanged, while 25 are too few.
  EXPECT_FALSE(key_leaves_letters_unchanged(Text(kBaseAlphabet.substr(0, 25))));
  EXPECT_TRUE(key_leaves_letters_unchanged(Text(kBaseAlphabet.substr(0, 26))));
}

TEST(KeyCheck, ShortOrRepeatingKeysByConstruction) {
  EXPECT_TRUE(key_loses_letters(Text("")));
  EXPECT_TRUE(key_loses_letters(Text(kBaseAlphabet.substr(0, 25))));
  EXPECT_FALSE(key_loses_letters(Text(kBaseAlphabet.substr(0, 26))));
  std::string repeated = kBaseAlphabet;
  // Overwriting byte 25 with a letter that is already in the key makes that letter's byte
  // ambiguous. A space in byte 3 leaves the fourth letter with no key byte of its own.
  repeated[25] = 'a';
  EXPECT_TRUE(key_loses_letters(Text(repeated)));
  std::string passes = kBaseAlphabet;
  passes[3] = ' ';
  EXPECT_TRUE(key_loses_letters(Text(passes)));
}

// The one refusal the dialogue and varnoke-batch share: the loss of
// letters, then a key that changes nothing.
TEST(KeyCheck, EncipherRefusalOfKnownPins) {
  struct Case {
    const char* pin;
    EncipherRefusal refusal;
  } cases[] = {
      {"1234", EncipherRefusal::None},         {"0175", EncipherRefusal::None},
      {"0090", EncipherRefusal::LosesLetters}, {"2999", EncipherRefusal::LosesLetters},
      {"0000", EncipherRefusal::TooWeak},      {"0059", EncipherRefusal::TooWeak},
      {"", EncipherRefusal::TooWeak},          {"-0090", EncipherRefusal::LosesLetters},
  };
  // A minus sign does not change the refusal: -0090 is refused like 0090. The empty PIN is refused
  // as too weak.
  for (const auto& c : cases) {
    runtime::reset_run_state();
    EXPECT_EQ(encipher_refusal(key_for_pin(c.pin)), c.refusal) << "PIN '" << c.pin << "'";
  }
}

}  // namespace
