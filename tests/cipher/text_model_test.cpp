// SPDX-License-Identifier: GPL-2.0-or-later
// The text model tells text from what a wrong key makes of it.
#include "cipher/text_model.h"

#include <gtest/gtest.h>

#include <string>

#include "cipher/pin_search.h"

namespace {

using cipher::text_score;

// `text` with every letter moved `shift` places on, keeping its case: what
// a wrong key does to the letters (a substitution), with the case and the
// word shapes left as they were.
std::string shifted(const std::string& text, int shift) {
  std::string s = text;
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>('a' + (c - 'a' + shift) % 26);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>('A' + (c - 'A' + shift) % 26);
  }
  return s;
}

// Short sentences in languages written in Latin letters, none of them in
// the texts the model was trained on: each reads better than every
// shift of its letters.
TEST(TextModel, TextReadsBetterThanItsLettersShifted) {
  const char* sentences[] = {
      "Meet me at the station at noon.",          "Der Schluessel liegt unter der Matte.",
      "Rendez-vous devant la gare demain matin.", "La cena es a las ocho en casa de Ana.",
      "Il treno parte alle nove e mezza.",        "De sleutel ligt onder de mat bij de deur.",
  };
  for (const char* sentence : sentences) {
    for (int shift = 1; shift < 26; ++shift) {
      EXPECT_GT(text_score(sentence), text_score(shifted(sentence, shift)))
          << sentence << " / " << shifted(sentence, shift);
    }
  }
}

// Case and word shape count: capitals inside words, control characters and
// runs of punctuation read worse than the same letters written as text.
TEST(TextModel, CaseAndShapeCount) {
  struct Pair {
    std::string better, worse;
  } pairs[] = {
      {"Call Me At 0900 Sharp.", "cALL mE aT 0900 sHARP."},
      {"THE PROGRAM IS FREE.", "@,< =%*$%/\\ ?- :?!<"},
      {"plain words here", std::string("pl\x01in\x02wo\x03ds\x04here")},
      {"room 12, floor 3", "r0om 1z, fl9or e"},
  };
  for (const Pair& p : pairs) EXPECT_GT(text_score(p.better), text_score(p.worse)) << p.better;
  EXPECT_EQ(text_score(""), 0);
  EXPECT_GT(text_score("a"), 0);
  EXPECT_LE(text_score("the"), 1);
}

// The cost adds up the same however the text is cut into pieces.
TEST(TextModel, PiecesAddUpToTheWhole) {
  std::string text = "Dear John,\r\nCall me at 0900. THANKS!";
  cipher::TextCost whole;
  cipher::add_text_cost(whole, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    cipher::TextCost parts;
    auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    cipher::add_text_cost(parts, {bytes, cut});
    cipher::add_text_cost(parts, {bytes + cut, text.size() - cut});
    EXPECT_EQ(parts.units, whole.units) << cut;
    EXPECT_EQ(parts.characters, whole.characters);
  }
}

}  // namespace
