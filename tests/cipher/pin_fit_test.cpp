// SPDX-License-Identifier: GPL-2.0-or-later
#include "cipher/pin_fit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "cipher/byte_runs.h"
#include "cipher/chained_passes.h"
#include "cipher/code_table.h"
#include "cipher/key_alphabets.h"
#include "cipher/key_check.h"
#include "cipher/key_cut.h"
#include "cipher/pin_search.h"
#include "support/random_inputs.h"
#include "support/text_like.h"

using namespace cipher;

namespace {

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct Pins {
  Pins() {
    build_code_table(state.code_table);
    build_key_alphabets(state.key_alphabets);
    rule = fit_rule(state.code_table);
  }
  Text key(int pin) {
    char typed[12];  // room for any int
    std::snprintf(typed, sizeof typed, "%04d", pin);
    state.pin_text = Text(typed);
    return cut_key(state.pin_text, state.key_alphabets).key;
  }
  // The E2_ bytes of `text` under `key`, through the tables the passes use.
  std::string encipher(const Text& key, const std::string& text) {
    state.active_key = key;
    ByteMap map = compose_maps(code_pass_map(state), substitution_map(state));
    std::string out(text.size() * kEntryBytes, '\0');
    size_t written = 0;
    map_bytes(map, bytes_of(text), reinterpret_cast<uint8_t*>(out.data()), written);
    out.resize(written);
    return out;
  }
  FitCount count(const Text& key, const std::string& e2) {
    state.active_key = key;
    return count_block(state, rule, bytes_of(e2));
  }
  CipherState state;
  FitRule rule;
};

TEST(PinFit, CodeStreamsOfKnownMake) {
  struct Case {
    const char* d1;
    int64_t pairs, bad_pairs, letters, bad_letters;
    Fit fit;
  } cases[] = {
      {"qa", 1, 0, 2, 0, Fit::TooLittleText},      // 'A'
      {"xa xp.", 2, 0, 4, 0, Fit::TooLittleText},  // '0', DEL
      {"jb", 1, 1, 2, 0, Fit::DoesNotFit},         // j pairs only with j q x z
      {"xq", 1, 1, 2, 0, Fit::DoesNotFit},         // x pairs only with a..p
      {"z\n", 1, 1, 1, 0, Fit::DoesNotFit},        // an escape letter before a line end
      {"ab{c", 0, 0, 4, 1, Fit::DoesNotFit},       // no code holds {
      {"a|}", 0, 0, 3, 2, Fit::DoesNotFit},
      {"q", 0, 0, 1, 0, Fit::TooLittleText},    // a half pair at the end is not judged
      {"jjq", 1, 0, 3, 0, Fit::TooLittleText},  // jj is 'j'; q starts a new pair
      {"zzz", 1, 0, 3, 0, Fit::TooLittleText},  // zz is _, the third z waits
      {"q.", 1, 1, 1, 0, Fit::DoesNotFit},      // no code ends in a full stop
      {"", 0, 0, 0, 0, Fit::TooLittleText},
  };
  Pins p;
  for (const auto& c : cases) {
    FitCount count;
    count_code_bytes(p.rule, count, bytes_of(c.d1));
    EXPECT_EQ(count.pairs, c.pairs) << c.d1;
    EXPECT_EQ(count.bad_pairs, c.bad_pairs) << c.d1;
    EXPECT_EQ(count.letters, c.letters) << c.d1;
    EXPECT_EQ(count.bad_letters, c.bad_letters) << c.d1;
    EXPECT_EQ(judge_count(count), c.fit) << c.d1;
    EXPECT_EQ(judge_fit(count, p.key(2999)), Fit::CannotJudge) << c.d1;
  }
}

TEST(PinFit, EveryPairOfTheCodeTableNamesACharacterAndEnoughOfThemFit) {
  Pins p;
  std::string all;
  for (size_t i = 32; i < 128; ++i) all += p.state.code_table[i].bytes;
  FitCount count;
  count_code_bytes(p.rule, count, bytes_of(all));
  EXPECT_EQ(count.pairs, 72);
  EXPECT_EQ(count.bad_pairs + count.bad_letters, 0);
  EXPECT_EQ(judge_count(count), Fit::Fits);
}

TEST(PinFit, ACountSplitAnywhereIsTheCountOfTheWhole) {
  std::mt19937 rng(5);
  Pins p;
  std::string d1 = testsupport::cipher_like(rng, 300);
  FitCount whole;
  count_code_bytes(p.rule, whole, bytes_of(d1));
  for (size_t cut = 0; cut <= d1.size(); ++cut) {
    FitCount split;
    count_code_bytes(p.rule, split, bytes_of(d1.substr(0, cut)));
    count_code_bytes(p.rule, split, bytes_of(d1.substr(cut)));
    ASSERT_EQ(split.pairs, whole.pairs) << cut;
    ASSERT_EQ(split.bad_pairs, whole.bad_pairs) << cut;
    ASSERT_EQ(split.letters, whole.letters) << cut;
    ASSERT_EQ(split.bad_letters, whole.bad_letters) << cut;
    ASSERT_EQ(split.characters, whole.characters) << cut;
    ASSERT_EQ(split.damaged, whole.damaged) << cut;
    ASSERT_EQ(split.letters_seen, whole.letters_seen) << cut;
    ASSERT_EQ(split.varied, whole.varied) << cut;
  }
}

// Under every PIN that may encipher, texts of every kind deciphered with
// that PIN are never said not to fit, and from 200 characters they fit.
TEST(PinFit, TheRightPinIsNeverRefused) {
  std::mt19937 rng(11);
  Pins p;
  for (int pin = 0; pin <= kHighestPin; ++pin) {
    Text key = p.key(pin);
    if (key_loses_letters(key)) continue;
    for (const std::string& text :
         {testsupport::text_like(rng, 200, "\r\n"), testsupport::text_like(rng, 200, "\n"),
          testsupport::printable(rng, 200), testsupport::every_byte(rng, 300, false),
          testsupport::text_like(rng, 20, "\n")}) {
      FitCount count = p.count(key, p.encipher(key, text));
      ASSERT_NE(judge_count(count), Fit::DoesNotFit) << "PIN " << pin;
      if (text.size() >= 200) {
        ASSERT_EQ(judge_count(count), Fit::Fits) << "PIN " << pin;
      }
    }
  }
}

// A wrong PIN whose key keeps its letters is caught on 200 characters of
// text; keys that begin alike decipher alike and are not wrong.
TEST(PinFit, WrongPinsAreCaughtOnTwoHundredCharacters) {
  std::mt19937 rng(23);
  Pins p;
  int64_t wrong = 0;
  int64_t caught = 0;
  for (int right : {1234, 123, 2072, 1517, 711}) {
    Text right_key = p.key(right);
    ASSERT_FALSE(key_loses_letters(right_key));
    std::string e2 = p.encipher(right_key, testsupport::text_like(rng, 200, "\n"));
    for (int pin = 0; pin <= kHighestPin; ++pin) {
      Text key = p.key(pin);
      if (key_loses_letters(key) || key.bytes.substr(0, 26) == right_key.bytes.substr(0, 26)) {
        continue;
      }
      ++wrong;
      caught += judge_count(p.count(key, e2)) == Fit::DoesNotFit ? 1 : 0;
    }
  }
  EXPECT_GT(wrong, 4000);
  EXPECT_GE(static_cast<double>(caught), 0.999 * static_cast<double>(wrong));
}

// Files enciphered before lossy keys were refused: their own PIN may show
// pairs that name nothing, and the check never says it does not fit.
TEST(PinFit, ALossyPinIsNeverJudged) {
  std::mt19937 rng(3);
  Pins p;
  int with_bad = 0;
  for (int pin : {90, 199, 2599, 2999, 176}) {
    Text key = p.key(pin);
    ASSERT_TRUE(key_loses_letters(key));
    std::string e2 = p.encipher(key, testsupport::text_like(rng, 400, "\n"));
    FitCount count = p.count(key, e2);
    with_bad += count.bad_pairs + count.bad_letters > 0 ? 1 : 0;
    EXPECT_EQ(judge_fit(count, key), Fit::CannotJudge);
    p.state.active_key = key;
    EXPECT_EQ(check_fit(p.state, bytes_of(e2)).fit, Fit::CannotJudge) << pin;
  }
  EXPECT_GT(with_bad, 0);
}

// The check on a file's first block: its own key fits, another key does
// not, no text tells nothing; a key that loses letters counts nothing.
TEST(PinFit, CheckOfAFirstBlock) {
  std::mt19937 rng(41);
  Pins p;
  const std::string e2 = p.encipher(p.key(1234), testsupport::text_like(rng, 400, "\n"));
  struct Case {
    int pin;
    std::string block;
    Fit fit;
  } cases[] = {
      {1234, e2, Fit::Fits},
      {2072, e2, Fit::DoesNotFit},
      {1234, "", Fit::TooLittleText},
      {2999, e2, Fit::CannotJudge},
  };
  for (const Case& c : cases) {
    p.state.active_key = p.key(c.pin);
    FitCheck check = check_fit(p.state, bytes_of(c.block));
    EXPECT_EQ(check.fit, c.fit) << c.pin;
    if (c.fit == Fit::CannotJudge) {
      EXPECT_EQ(check.count.characters, 0) << c.pin;
    }
  }
}

// Bad pairs and letters in no code up to the next byte that puts the
// pairing back in step are one damaged place.
TEST(PinFit, DamagedPlaces) {
  struct Case {
    const char* d1;
    int64_t damaged;
  } cases[] = {
      {"ab{c", 1},     // a letter in no code
      {"a{|b", 1},     // two side by side
      {"{a{", 2},      // a letter in step between them
      {"jb", 1},       // a pair that names nothing
      {"xqjb", 1},     // xq names nothing, and the j after it waits for b
      {"jb a jb", 2},  // in step again at the space
      {"xq{", 1},      // a letter in no code right after a bad pair
      {"qaqb{", 1},    // good pairs before the damage
      {"jbqa{", 1},    // a good pair does not put the pairing in step
      {"jb.{", 2},     // a full stop does
      {"qa", 0},
  };
  Pins p;
  for (const auto& c : cases) {
    FitCount count;
    count_code_bytes(p.rule, count, bytes_of(c.d1));
    EXPECT_EQ(damaged_characters(count), c.damaged) << c.d1;
  }
}

// From 200 varied characters (unlike the one two before) of text with 16
// different letters or more, up to 7 damaged places per thousand varied
// characters fit; otherwise one is enough to refuse, as for an undamaged
// file.
TEST(PinFit, DamageIsToleratedFromTwoHundredCharactersOfVariedText) {
  Pins p;
  // 22 different letters; qa and qu are the capitals A and U.
  const std::string varied = "qa the brown dog leaps over my cat wife qu ";
  const std::string repeated = "qaa ";  // two letters
  const std::string dashes = "zm";      // a rule of dashes, after some text
  // `damaged` places, each a letter in no code and a letter in step, all
  // unlike the byte two before, then `filler` up to `characters`.
  auto count_of = [&](const std::string& filler, size_t characters, int64_t damaged) {
    std::string d1;
    for (int64_t i = 0; i < damaged; ++i) {
      d1 += "{|}"[i % 3];
      d1 += "abcdefghiklmnoprstuvwy"[i % 22];
    }
    if (&filler == &dashes) {
      d1 += varied;  // enough letters, then a rule of dashes
      while (d1.size() < characters) d1 += "zm";
    }
    while (d1.size() < characters) d1 += filler;
    d1.resize(characters);
    FitCount count;
    count_code_bytes(p.rule, count, bytes_of(d1));
    EXPECT_EQ(damaged_characters(count), damaged) << characters;
    return count;
  };
  // At the limit the text fits, one more place and it does not.
  for (size_t characters : {250, 400, 1000, 64000}) {
    FitCount clean = count_of(varied, characters, 0);
    int64_t most = damage_tolerated(clean);
    EXPECT_GE(most, 1) << characters;
    EXPECT_EQ(most, damage_tolerated(count_of(varied, characters, most))) << characters;
    EXPECT_LE(most * 1000, characters * kDamagePerThousand) << characters;
    EXPECT_GE((most + 1) * 1000, clean.varied * kDamagePerThousand) << characters;
    EXPECT_EQ(judge_count(count_of(varied, characters, most)), Fit::Fits) << characters;
    EXPECT_EQ(judge_count(count_of(varied, characters, most + 1)), Fit::DoesNotFit) << characters;
  }
  struct Case {
    const std::string& filler;
    size_t characters;
    int damaged;
    Fit fit;
  } cases[] = {
      {varied, 199, 1, Fit::DoesNotFit},     // too short
      {varied, 199, 0, Fit::Fits},           //
      {repeated, 1000, 1, Fit::DoesNotFit},  // too few letters
      {repeated, 1000, 0, Fit::Fits},        //
      {dashes, 1000, 1, Fit::DoesNotFit},    // too little varied
      {dashes, 1000, 0, Fit::Fits},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge_count(count_of(c.filler, c.characters, c.damaged)), c.fit)
        << c.characters << " " << c.damaged;
  }
}

// A byte changed, added or removed anywhere shows as one damaged place at
// most, whatever the text and the key: n damaged bytes fit wherever the
// rule tolerates n.
TEST(PinFit, EachDamagedByteIsOnePlaceAtMost) {
  std::mt19937 rng(31);
  Pins p;
  std::uniform_int_distribution<int> any_pin(0, kHighestPin);
  std::uniform_int_distribution<int> byte(0, 255);
  int shown = 0;
  for (int round = 0; round < 3000; ++round) {
    Text key = p.key(any_pin(rng));
    if (key_loses_letters(key)) continue;
    std::string text = round % 3 == 0   ? testsupport::printable(rng, 300)
                       : round % 3 == 1 ? testsupport::text_like(rng, 300, "\r\n")
                                        : testsupport::every_byte(rng, 400, false);
    std::string e2 = p.encipher(key, text);
    std::string before = e2;
    int n = 1 + round % 3;
    for (int i = 0; i < n; ++i) {
      size_t at = std::uniform_int_distribution<size_t>(0, e2.size() - 1)(rng);
      int b = byte(rng);
      if (b == 26) b = '{';  // a byte 26 ends the file instead
      switch (round / 3 % 3) {
        case 0:
          e2[at] = static_cast<char>(b);
          break;
        case 1:
          e2.insert(e2.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(b));
          break;
        default:
          e2.erase(at, 1);
      }
    }
    FitCount count = p.count(key, e2);
    ASSERT_LE(damaged_characters(count), n) << "round " << round;
    shown += damaged_characters(count) > 0 ? 1 : 0;
  }
  EXPECT_GT(shown, 500);  // damage does show, often
}

TEST(PinFit, AByteTwentySixEndsTheBlock) {
  Pins p;
  Text key = p.key(1234);
  std::string e2 = p.encipher(key, "Some text.") + '\x1a' + "jbjbjb{{{";
  FitCount count = p.count(key, e2);
  EXPECT_EQ(count.bad_pairs + count.bad_letters, 0);
}

// The search names the PIN of texts it has never seen first.
TEST(PinSearch, NamesThePinOfGeneratedTextsFirst) {
  std::mt19937 rng(41);
  Pins p;
  PinSearch search = pin_search(p.state.code_table);
  std::uniform_int_distribution<int> any_pin(0, kHighestPin);
  int tried = 0;
  while (tried < 12) {
    int pin = any_pin(rng);
    Text key = p.key(pin);
    if (key_loses_letters(key)) continue;
    ++tried;
    std::string text = testsupport::text_like(rng, 300, tried % 2 ? "\r\n" : "\n");
    std::vector<PinCandidate> found = find_pins(search, bytes_of(p.encipher(key, text)));
    ASSERT_FALSE(found.empty());
    EXPECT_NE(std::find(found[0].pins.begin(), found[0].pins.end(), pin), found[0].pins.end())
        << "PIN " << pin;
    EXPECT_EQ(found[0].text, text.substr(0, found[0].text.size()));
  }
}

TEST(PinSearch, TextScoreFavoursRegularWords) {
  EXPECT_GT(text_score("The quick fox, and THE dog."), text_score("tHe qUicK fOx, aNd tHE dOg."));
  EXPECT_GT(text_score("plain words here"), text_score("pl\x01in\x02wo\x03ds\x04here"));
  EXPECT_EQ(text_score(""), 0);
}

}  // namespace
