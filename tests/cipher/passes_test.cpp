// SPDX-License-Identifier: GPL-2.0-or-later
// The enciphering and deciphering passes over real files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cipher/byte_runs.h"
#include "cipher/chained_passes.h"
#include "cipher/decrypt.h"
#include "cipher/encrypt.h"
#include "cipher/pass_fixture.h"

namespace {

using cipher::decode_pass;
using cipher::decrypt_file;
using cipher::encrypt_file;
using cipher_testing::PassFixture;
using cipher_testing::Report;
using runtime::Text;

using PassesTest = PassFixture;

// Takes exactly n bytes, so a NUL inside the literal is kept instead of ending the string there.
std::string bytes(const char* s, size_t n) {
  return std::string(s, n);
}

// ---------------------------------------------------------------------------
// The file format, pinned: these bytes must never change.

TEST_F(PassesTest, GoldenFilesUnderPin1234) {
  std::string source = "The quick brown fox jumps over the lazy dog.\r\n";
  // Every code from 32 to 127 appears once, so the golden files below fix the coded form of each
  // of these characters.
  for (int c = 32; c <= 127; ++c) source.push_back(static_cast<char>(c));
  source += "\r\n";
  source += bytes("\t\0\x08\xe9 end.", 9);
  put("golden.txt", source);
  // PIN 1234 cuts the 29-character key asserted next, and every golden byte of E2_ below follows
  // from that key.
  use_pin("1234");
  ASSERT_EQ(state.active_key.bytes, "xhuerbo|lyivfscp}mzjwgtdqan{k");

  encrypt_file(state, cipher::encipher_files(name("golden.txt")));

  // The code pass output: lowercase letters, spaces, full stops, CR, LF, NUL and backspace stay; T
  // becomes qt, each escape letter gains a j (x becomes jx), ! becomes za and 0 becomes xa; the
  // tab and byte 0xE9 are gone.
  const std::string e1 = bytes(
      "qthe jquick brown fojx jjumps over the lajzy dog.\r\n"
      " zazbzczdzezfzgzhzizjzkzlzm.zn"
      "xaxbxcxdxexfxgxhxixjzozpzqzrzszt"
      "zuqaqbqcqdqeqfqgqhqiqjqkqlqmqnqo"
      "qpqqqrqsqtquqvqwqxqyqzzvzwzxzyzz"
      "xkabcdefghijjklmno"
      "pjqrstuvwjxyjzxlxmxnxoxp"
      "\r\n\0\x08 end.",
      228);
  // Each letter of E1_ becomes its key character (a→x, e→r, h→|, q→}, t→j under the key above), so
  // qthe becomes }j|r, while spaces, full stops and control bytes pass unchanged.
  const std::string e2 = bytes(
      "}j|r y}wlui hmcts bcyd yywfpz cgrm j|r vxyaq eco.\r\n"
      " axahauaearabaoa|alayaiavaf.as"
      "dxdhdudedrdbdod|dldyacapa}amaz"
      "ajaw}x}h}u}e}r}b}o}|}l}y}i}v}f}s}c}p}}}m}z}j}w}g}t}d}q}aagatadaqaad"
      "ixhuerbo|lyyivfsc"
      "py}mzjwgtydqyadvdfdsdcdp"
      "\r\n\0\x08 rse.",
      228);
  EXPECT_EQ(contents("E1_golden.txt"), e1);
  EXPECT_EQ(contents("E2_golden.txt"), e2);
  EXPECT_TRUE(reports().empty());

  decrypt_file(state, cipher::decipher_files(name("E2_golden.txt")));
  EXPECT_EQ(contents("D1_E2_golden.txt"), e1);
  // D1_ must equal E1_ byte for byte, and D2_ is the source less the tab and 0xE9, which E1_ never
  // held.
  std::string readable = source;
  readable.erase(readable.find('\t'), 1);
  readable.erase(readable.find('\xe9'), 1);
  EXPECT_EQ(contents("D2_E2_golden.txt"), readable);
}

// ---------------------------------------------------------------------------
// Each kind of input byte through both passes and back, under the reversed
// key (letter code x becomes 222 - x).

struct ByteKind {
  const char* what;
  std::string source;
  // Each is expected twice: as E1_ from enciphering and as D1_ from deciphering, since the inverse
  // substitution must give back the code-pass bytes exactly.
  std::string e1;
  std::string e2;
  std::string d2;
};

TEST_F(PassesTest, EachKindOfByteThroughBothPassesAndBack) {
  // Worked under the reversed key: a is 97 and becomes 222−97 = 125, '}'; q is coded jq, and j 106
  // → 116 't', q 113 → 109 'm', giving tm. Codes 1 and 31, tab, form feed, escape and 128 and up
  // vanish already in E1_, and a byte 26 first ends the file before abc is read.
  const ByteKind kinds[] = {
      {"NUL", bytes("\0", 1), bytes("\0", 1), bytes("\0", 1), bytes("\0", 1)},
      {"backspace", "\b", "\b", "\b", "\b"},
      {"line feed", "\n", "\n", "\n", "\n"},
      {"carriage return", "\r", "\r", "\r", "\r"},
      {"space", " ", " ", " ", " "},
      {"full stop", ".", ".", ".", "."},
      {"plain letter a", "a", "a", "}", "a"},
      {"plain letter m", "m", "m", "q", "m"},
      {"escape letter q", "q", "jq", "tm", "q"},
      {"escape letter z", "z", "jz", "td", "z"},
      {"uppercase A", "A", "qa", "m}", "A"},
      {"uppercase Z", "Z", "qz", "md", "Z"},
      {"digit 7", "7", "xh", "fv", "7"},
      {"exclamation mark", "!", "za", "d}", "!"},
      {"left brace", "{", "xl", "fr", "{"},
      {"tilde", "~", "xo", "fo", "~"},
      {"code 127", "\x7f", "xp", "fn", "\x7f"},
      {"tab", "\t", "", "", ""},
      {"form feed", "\f", "", "", ""},
      {"escape", "\x1b", "", "", ""},
      {"code 1", "\x01", "", "", ""},
      {"code 31", "\x1f", "", "", ""},
      {"code 128", "\x80", "", "", ""},
      {"code 200", "\xc8", "", "", ""},
      {"code 255", "\xff", "", "", ""},
      {"byte 26 first",
       "\x1a"
       "abc",
       "", "", ""},
      {"a line", "ab.\r\n", "ab.\r\n", "}|.\r\n", "ab.\r\n"},
      {"empty file", "", "", "", ""},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.what);
    put("src.txt", k.source);
    encrypt_file(state, cipher::encipher_files(name("src.txt")));
    EXPECT_EQ(contents("E1_src.txt"), k.e1);
    EXPECT_EQ(contents("E2_src.txt"), k.e2);
    // Deciphering E2_src.txt writes D1_E2_src.txt and D2_E2_src.txt, with the D prefixes going in
    // front of the E2_ one.
    decrypt_file(state, cipher::decipher_files(name("E2_src.txt")));
    EXPECT_EQ(contents("D1_E2_src.txt"), k.e1);
    EXPECT_EQ(contents("D2_E2_src.txt"), k.d2);
  }
  // This includes the case that starts with byte 26: a byte 26 as the very first byte raises no
  // report.
  EXPECT_TRUE(reports().empty());
}

TEST_F(PassesTest, AByteTwentySixLaterEndsTheCodePassAfterItsReport) {
  put("src.txt",
      "aB\x1a"
      "cd");
  encrypt_file(state, cipher::encipher_files(name("src.txt")));
  // The report is error 62 from the code pass's read of the byte 26, and the pass ends there, so
  // cd is never coded.
  EXPECT_EQ(reports(), (std::vector<Report>{{62, 77}}));
  // The failed read's character has no code: nothing invented reaches E1_.
  EXPECT_EQ(contents("E1_src.txt"), "aqb");
  // Under the reversed key, a 97 → 125 '}', q 113 → 109 'm' and b 98 → 124 '|'.
  EXPECT_EQ(contents("E2_src.txt"), "}m|");
}

TEST_F(PassesTest, KeysShorterThanTheAlphabet) {
  struct Case {
    const char* pin;
    std::string key;
    std::string e2;  // of the source "an. q\r\n", E1_ "an. jq\r\n"
  };
  // Letter code i (a = 1) becomes the key's i-th character, and a letter past the key's end is
  // dropped: under the 13-character key of 0075, a → q and j → z, while n (14th) and q (17th)
  // vanish, so an. jq becomes q. z.
  const Case cases[] = {
      {"0090", "", ". \r\n"},                                   // empty key: every letter vanishes
      {"0075", "qrstuvwxyz{|}", "q. z\r\n"},                    // n and q lie beyond the key
      {"0059", "abcdefghijklmnopqrstuvwxyz{|}", "an. jq\r\n"},  // the identity
  };
  put("src.txt", "an. q\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pin);
    use_pin(c.pin);
    ASSERT_EQ(state.active_key.bytes, c.key);
    encrypt_file(state, cipher::encipher_files(name("src.txt")));
    EXPECT_EQ(contents("E1_src.txt"), "an. jq\r\n");
    EXPECT_EQ(contents("E2_src.txt"), c.e2);
  }
  EXPECT_TRUE(reports().empty());
}

TEST_F(PassesTest, EncipheringAgainReplacesTheFilesWithTheSameBytes) {
  put("src.txt", "Same text, same PIN.\r\n");
  use_pin("0512");
  encrypt_file(state, cipher::encipher_files(name("src.txt")));
  std::string first = contents("E2_src.txt");
  // This stale E1_ is longer than the new one, so the exact match below shows that the pass
  // replaces each output rather than leaving the old tail.
  put("E1_src.txt", "stale intermediate file that is longer than the new one");
  put("E2_src.txt", "stale result");
  encrypt_file(state, cipher::encipher_files(name("src.txt")));
  EXPECT_EQ(contents("E2_src.txt"), first);
  EXPECT_EQ(contents("E1_src.txt"), "qsame tejxtzl same qpqiqn.\r\n");
}

TEST_F(PassesTest, OutputsLandBesideTheFileInItsDirectory) {
  ASSERT_EQ(::mkdir(path("docs").c_str(), 0755), 0);
  put("docs/notes.txt", "Hi.");
  encrypt_file(state, cipher::encipher_files(name("docs/notes.txt")));
  EXPECT_EQ(contents("docs/E1_notes.txt"), "qhi.");
  // Only the directory part of the typed name is kept; D1_ and D2_ are named from E2_notes.txt
  // inside docs.
  decrypt_file(state, cipher::decipher_files(name("docs/E2_notes.txt")));
  EXPECT_EQ(contents("docs/D2_E2_notes.txt"), "Hi.");
  EXPECT_TRUE(reports().empty());
}

// ---------------------------------------------------------------------------
// Round trips

// Random bytes 32-127 with CR and LF among them.
std::string random_text(std::mt19937& rng, size_t length) {
  std::uniform_int_distribution<int> pick(0, 99);
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    int code = pick(rng);
    // Picks 0–95 give characters 32–127, 96 and 97 give CR LF, and 98 and 99 give a lone LF, so
    // about one pick in 25 ends a line.
    if (code < 96) {
      text.push_back(static_cast<char>(32 + code));
    } else {
      text += code < 98 ? "\r\n" : "\n";
    }
  }
  return text;
}

// The set keeps one copy of each character, so its size equals the key's length only when nothing
// repeats.
bool has_distinct_characters(const Text& key) {
  return std::set<char>(key.bytes.begin(), key.bytes.end()).size() == key.bytes.size();
}

// The passes' tables in memory, with no file: the code pass and the
// substitution composed into one map, then the inverse substitution chained
// into the decode pass. The byte-runs tests hold each table to the statements.
std::string round_trip_in_memory(const cipher::CipherState& state, const std::string& text) {
  auto input = reinterpret_cast<const uint8_t*>(text.data());
  // This leaves room for kEntryBytes output bytes per input byte; the deciphering buffer below
  // allows that growth once for each of its two chained maps.
  std::vector<uint8_t> enciphered(text.size() * cipher::kEntryBytes);
  size_t enciphered_bytes = 0;
  cipher::ByteMap encipher =
      cipher::compose_maps(cipher::code_pass_map(state), cipher::substitution_map(state));
  // map_bytes returns how many input bytes the table handled; fewer than all means one of them
  // needs the pass's statements instead.
  if (cipher::map_bytes(encipher, {input, text.size()}, enciphered.data(), enciphered_bytes) !=
      text.size()) {
    return "(a byte left to the enciphering statements)";
  }
  std::vector<uint8_t> deciphered(enciphered_bytes * cipher::kEntryBytes * cipher::kEntryBytes);
  size_t deciphered_bytes = 0;
  int32_t pending = 0;  // the byte before, when it is an escape letter waiting for its pair
  if (cipher::chain_into_decode(cipher::inverse_substitution_map(state), cipher::decode_map(state),
                                pending, {enciphered.data(), enciphered_bytes}, deciphered.data(),
                                deciphered_bytes) != enciphered_bytes) {
    return "(a byte left to the deciphering statements)";
  }
  return std::string(reinterpret_cast<const char*>(deciphered.data()), deciphered_bytes);
}

// Every PIN in memory, and a handful of them (fixed ones and the first and
// last usable PIN outside the documented range) through real files.
TEST_F(PassesTest, EveryPinWhoseKeyHasTwentyNineDistinctCharactersDeciphersExactly) {
  // A fixed seed gives the same texts on every run, so a failing PIN shows up again.
  std::mt19937 rng(20240611);
  std::vector<std::string> through_files = {"0101", "0712", "1234", "1517", "2572"};
  std::vector<std::string> undocumented;
  char pin[12];  // room for any int
  for (int n = 0; n <= 2999; ++n) {
    std::snprintf(pin, sizeof pin, "%04d", n);
    use_pin(pin);
    // Documented PINs have hundreds 1–25 and units 1–72: 1234 gives 12 and 34 and must be usable,
    // while 0090 (0 and 90) is outside and may be skipped. Usable means a key of 29 distinct
    // characters.
    bool documented = n / 100 >= 1 && n / 100 <= 25 && n % 100 >= 1 && n % 100 <= 72;
    bool usable = state.active_key.bytes.size() == 29 && has_distinct_characters(state.active_key);
    if (documented) {
      ASSERT_TRUE(usable) << "PIN " << pin << " key " << state.active_key.bytes;
    }
    if (!usable) continue;
    if (!documented) undocumented.push_back(pin);
    std::string source = random_text(rng, 40);
    ASSERT_EQ(round_trip_in_memory(state, source), source) << "PIN " << pin;
  }
  ASSERT_FALSE(undocumented.empty());
  // After the five fixed PINs, the first and last usable undocumented PINs also go through real
  // files.
  through_files.push_back(undocumented.front());
  through_files.push_back(undocumented.back());
  for (const std::string& typed : through_files) {
    use_pin(typed.c_str());
    std::string source = random_text(rng, 40);
    put("src.txt", source);
    encrypt_file(state, cipher::encipher_files(name("src.txt")));
    decrypt_file(state, cipher::decipher_files(name("E2_src.txt")));
    ASSERT_EQ(contents("D2_E2_src.txt"), source) << "PIN " << typed;
  }
  EXPECT_TRUE(reports().empty());
}

TEST_F(PassesTest, LongTextsDecipherExactly) {
  std::mt19937 rng(7);
  for (const char* pin : {"0101", "1372", "2540", "1723"}) {
    use_pin(pin);
    // Each PIN gets 8000 new characters from the shared generator, far more than the 40 used
    // above.
    std::string source = random_text(rng, 8000);
    put("long.txt", source);
    encrypt_file(state, cipher::encipher_files(name("long.txt")));
    decrypt_file(state, cipher::decipher_files(name("E2_long.txt")));
    EXPECT_EQ(contents("D2_E2_long.txt"), source) << "PIN " << pin;
  }
}

TEST_F(PassesTest, EscapeLettersUppercaseAndDigitsComeBackAsThemselves) {
  // Escape letters alone, doubled and together, their capitals, digits, code 127 and texts ending
  // in an escape letter must each decode back exactly.
  const char* sources[] = {
      "j",         "q",    "x",     "z",  "jqxz", "zz",           "qq",
      "A",         "Q",    "J",     "0",  "9",    "Jazz quiz 42", "ends in q",
      "ends in z", "\x7f", "}{|~`", "qa", "jj",   "xq",
  };
  use_pin("1234");
  for (const char* s : sources) {
    put("src.txt", s);
    encrypt_file(state, cipher::encipher_files(name("src.txt")));
    decrypt_file(state, cipher::decipher_files(name("E2_src.txt")));
    EXPECT_EQ(contents("D2_E2_src.txt"), s);
  }
}

TEST_F(PassesTest, AByteTwentySixEndsDecipheringToo) {
  use_pin("0817");
  put("src.txt", "Keep this.");
  encrypt_file(state, cipher::encipher_files(name("src.txt")));
  std::string e2 = contents("E2_src.txt");
  // A byte 26 and then more text follow the enciphered bytes; "lost" must not reach D2_.
  put("E2_src.txt", e2 + "\x1a"
                         "lost");
  decrypt_file(state, cipher::decipher_files(name("E2_src.txt")));
  // The failed read's byte 26 is below 48, so it passes through, and
  // ends the D1_ file for the decode pass in turn.
  EXPECT_EQ(reports(), (std::vector<Report>{{62, 120}, {62, 145}}));
  EXPECT_EQ(contents("D2_E2_src.txt"), "Keep this.\x1a");

  // The log is cleared so the next case's reports are checked alone: a byte 26 as the very first
  // byte gives no report and leaves D1_ and D2_ empty.
  cipher_testing::ReportLog::instance().clear(0);
  put("E2_src.txt", "\x1a" + e2);
  decrypt_file(state, cipher::decipher_files(name("E2_src.txt")));
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(contents("D1_E2_src.txt"), "");
  EXPECT_EQ(contents("D2_E2_src.txt"), "");
}

// ---------------------------------------------------------------------------
// The decode pass on its own

TEST_F(PassesTest, DecodePassEdges) {
  struct Case {
    const char* what;
    std::string d1;
    std::string d2;
  };
  // Worked cases: zz is _ and za is !, so zzza gives _!; jj is j, so jjjj gives jj; ja names
  // nothing and writes a. In xqa the pair xq names nothing and its q is withheld, so only a
  // follows; in xqqb the second q starts qb, which is B.
  const Case cases[] = {
      {"empty file", "", ""},
      {"escape letter last is written nowhere", "abq", "ab"},
      {"escape letter alone", "z", ""},
      {"completing letter writes the character once", "qa", "A"},
      {"an escape letter after a pair starts a new pair", "zzza", "_!"},
      {"its own code after a pair", "jjjj", "jj"},
      {"held escape letter at the end after a pair", "jjj", "j"},
      {"escape letter then line feed", "j\n", "\n"},
      {"escape letter then NUL", bytes("x\0", 2), bytes("\0", 1)},
      {"pair naming nothing writes its second letter", "ja", "a"},
      {"pair naming nothing holds no escape letter", "xqa", "a"},
      {"withheld escape letter does not start a pair", "xqqb", "B"},
      {"escape letter then full stop", "z.", "."},
      {"escape letter then space", "q ", " "},
      {"each escape letter's own code", "jjjqjxjz", "jqxz"},
      {"code 127", "xp", "\x7f"},
      {"plain text", "ab. c\r\n", "ab. c\r\n"},
      {"characters outside the table pass", "\xe9{}", "\xe9{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put("D1_in.txt", c.d1);
    decode_pass(state, cipher::decipher_files(name("in.txt")));
    EXPECT_EQ(contents("D2_in.txt"), c.d2);
  }
  EXPECT_TRUE(reports().empty());
}

TEST_F(PassesTest, EachDecodePassStartsWithNothingHeld) {
  // This file ends with q held; the second file's a. must come out as a., not as the A that qa
  // would give if the q carried over.
  put("D1_first.txt", "abq");
  decode_pass(state, cipher::decipher_files(name("first.txt")));
  put("D1_second.txt", "a.");
  decode_pass(state, cipher::decipher_files(name("second.txt")));
  EXPECT_EQ(contents("D2_first.txt"), "ab");
  EXPECT_EQ(contents("D2_second.txt"), "a.");
}

}  // namespace
