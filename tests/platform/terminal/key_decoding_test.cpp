// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/key_decoding.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/keypad_keys.h"

namespace platform {
namespace {

using Kind = KeyAction::Kind;
using runtime::KeyCode;

KeyAction key(uint8_t ch) {
  return KeyAction{Kind::Key, KeyCode{ch, 0}};
}
KeyAction ext(uint8_t scan) {
  return KeyAction{Kind::Key, KeyCode{0, scan}};
}
const KeyAction kIgnore{};
const KeyAction kPause{Kind::Pause, {}};
const KeyAction kBreak{Kind::Break, {}};

// Decodes bytes as a terminal of type `term` would send them in one read,
// then lets the time-out pass as often as bytes still wait (a lone Esc is
// taken as the Esc key).
std::vector<KeyAction> decode(std::string_view bytes, bool utf8 = true,
                              const char* term = "xterm-256color") {
  auto decoder = open_key_decoder(term, utf8);
  EXPECT_TRUE(decoder.has_value());
  std::vector<KeyAction> actions;
  if (!decoder) return actions;
  std::vector<KeyAction> keys;
  decode_key_bytes(*decoder, bytes, keys);
  for (size_t flushes = 0; key_bytes_waiting(*decoder) && flushes <= bytes.size(); ++flushes) {
    flush_key_bytes(*decoder, keys);
  }
  EXPECT_FALSE(key_bytes_waiting(*decoder)) << "each time-out must take some of what waits";
  close_key_decoder(*decoder);
  actions = keys;
  return actions;
}

struct Case {
  const char* what;
  std::string_view bytes;
  KeyAction want;
};

TEST(KeyDecoding, TerminalSequencesBecomePcKeyCodes) {
  const Case cases[] = {
      // Characters
      {"letter", "a", key('a')},
      {"capital", "Q", key('Q')},
      {"digit", "7", key('7')},
      {"space", " ", key(' ')},
      {"e acute in UTF-8", "\xC3\xA9", key(233)},
      {"y diaeresis", "\xC3\xBF", key(255)},
      {"no-break space", "\xC2\xA0", key(160)},
      {"euro sign: no Latin-1 byte", "\xE2\x82\xAC", kIgnore},
      {"box drawing: no Latin-1 byte", "\xE2\x95\x94", kIgnore},
      // Editing keys
      {"Enter", "\r", key(13)},
      {"keypad Enter", "\x1bOM", key(13)},
      {"Ctrl+Enter, modifyOtherKeys", "\x1b[27;5;13~", key(10)},
      {"Ctrl+Enter, CSI u", "\x1b[13;5u", key(10)},
      {"Backspace as DEL", "\x7f", key(8)},
      {"Backspace as BS", "\x08", key(8)},
      {"Tab", "\t", key(9)},
      {"Shift+Tab", "\x1b[Z", ext(15)},
      {"Esc alone", "\x1b", key(27)},
      // Control keys
      {"Ctrl+A", "\x01", key(1)},
      {"Ctrl+Z", "\x1a", key(26)},
      {"Ctrl+J", "\n", key(10)},
      {"Ctrl+Q", "\x11", key(17)},
      {"Ctrl+C is Break", "\x03", kBreak},
      {"Ctrl+S is Pause", "\x13", kPause},
      {"Ctrl+backslash", "\x1c", key(28)},
      {"Ctrl+]", "\x1d", key(29)},
      {"Ctrl+6", "\x1e", key(30)},
      {"Ctrl+-", "\x1f", key(31)},
      {"Ctrl+Space", std::string_view("\0", 1), key(32)},
      {"Ctrl+Space, CSI u", "\x1b[32;5u", key(32)},
      // Ctrl with Backspace and Tab, where the terminal tells them apart
      {"Ctrl+Backspace, modifyOtherKeys", "\x1b[27;5;127~", key(127)},
      {"Ctrl+Backspace, CSI u", "\x1b[127;5u", key(127)},
      {"Ctrl+Tab, modifyOtherKeys", "\x1b[27;5;9~", ext(148)},
      {"Ctrl+Tab, CSI u", "\x1b[9;5u", ext(148)},
      {"Ctrl+Shift+Tab, CSI u", "\x1b[9;6u", kIgnore},
      // Cursor and editing block, both cursor-key modes
      {"Up", "\x1b[A", ext(72)},
      {"Up, application mode", "\x1bOA", ext(72)},
      {"Down", "\x1b[B", ext(80)},
      {"Right", "\x1b[C", ext(77)},
      {"Left", "\x1bOD", ext(75)},
      {"Home", "\x1b[H", ext(71)},
      {"Home, VT220 form", "\x1b[1~", ext(71)},
      {"End", "\x1b[F", ext(79)},
      {"End, VT220 form", "\x1b[4~", ext(79)},
      {"Insert", "\x1b[2~", ext(82)},
      {"Delete", "\x1b[3~", ext(83)},
      {"Page Up", "\x1b[5~", ext(73)},
      {"Page Down", "\x1b[6~", ext(81)},
      {"Ctrl+Up", "\x1b[1;5A", ext(141)},
      {"Ctrl+Page Up", "\x1b[5;5~", ext(132)},
      {"Alt+Left", "\x1b[1;3D", ext(155)},
      {"Shift+Home", "\x1b[1;2H", ext(71)},
      {"Ctrl+Delete", "\x1b[3;5~", ext(147)},
      {"keypad 5 (Begin)", "\x1b[E", kIgnore},
      // Function keys
      {"F1", "\x1bOP", ext(59)},
      {"F4", "\x1bOS", ext(62)},
      {"F5", "\x1b[15~", ext(63)},
      {"F10", "\x1b[21~", ext(68)},
      {"F11", "\x1b[23~", ext(133)},
      {"F12", "\x1b[24~", ext(134)},
      {"Shift+F1", "\x1b[1;2P", ext(84)},
      {"Shift+F12", "\x1b[24;2~", ext(136)},
      {"Ctrl+F5", "\x1b[15;5~", ext(98)},
      {"Alt+F4", "\x1b[1;3S", ext(107)},
      {"Alt+F12", "\x1b[24;3~", ext(140)},
      // Alt with a character
      {"Alt+a",
       "\x1b"
       "a",
       ext(30)},
      {"Alt+Shift+A",
       "\x1b"
       "A",
       ext(30)},
      {"Alt+q", "\x1bq", ext(16)},
      {"Alt+m", "\x1bm", ext(50)},
      {"Alt+1",
       "\x1b"
       "1",
       ext(120)},
      {"Alt+0",
       "\x1b"
       "0",
       ext(129)},
      {"Alt+=", "\x1b=", ext(131)},
      {"Alt+comma: no code", "\x1b,", kIgnore},
      {"Ctrl+Alt+A: no code", "\x1b\x01", kIgnore},
      {"Alt+Enter: no code", "\x1b\r", kIgnore},
      // Reports a terminal may send unasked
      {"focus report", "\x1b[I", kIgnore},
  };
  for (const Case& c : cases) {
    const std::vector<KeyAction> got = decode(c.bytes);
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0], c.want) << c.what << ": got kind " << static_cast<int>(got[0].kind) << " ch "
                              << int(got[0].code.ch) << " scan " << int(got[0].code.scan);
  }
}

TEST(KeyDecoding, SeveralKeysInOneRead) {
  EXPECT_EQ(decode("12\x1b[A\r"), (std::vector<KeyAction>{key('1'), key('2'), ext(72), key(13)}));
}

TEST(KeyDecoding, SingleByteTerminalsGiveTheBytesThemselves) {
  EXPECT_EQ(decode("\xE9", false), std::vector<KeyAction>{key(233)});
  EXPECT_EQ(decode("\x85", false), std::vector<KeyAction>{kIgnore}) << "C1 controls have no code";
}

TEST(KeyDecoding, ALoneEscWaitsForTheTimeOut) {
  auto decoder = open_key_decoder("xterm-256color", true);
  ASSERT_TRUE(decoder);
  std::vector<KeyAction> keys;
  decode_key_bytes(*decoder, "\x1b", keys);
  EXPECT_TRUE(keys.empty()) << "could be the start of a sequence";
  EXPECT_TRUE(key_bytes_waiting(*decoder));
  EXPECT_GT(key_wait_ms(*decoder), 0);
  flush_key_bytes(*decoder, keys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0], key(27));
  EXPECT_FALSE(key_bytes_waiting(*decoder));
  close_key_decoder(*decoder);
}

TEST(KeyDecoding, ASequenceSplitAcrossReadsIsOneKey) {
  auto decoder = open_key_decoder("xterm-256color", true);
  ASSERT_TRUE(decoder);
  std::vector<KeyAction> keys;
  for (std::string_view part : {"\x1b", "[", "1;", "5", "A"})
    decode_key_bytes(*decoder, part, keys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0], ext(141));
  EXPECT_FALSE(key_bytes_waiting(*decoder));
  close_key_decoder(*decoder);
}

TEST(KeyDecoding, AnUnknownTerminalStillDecodesAnsiSequences) {
  EXPECT_EQ(decode("\x1b[Ax", true, "no-such-terminal"),
            (std::vector<KeyAction>{ext(72), key('x')}));
}

TEST(KeyDecoding, TerminfoKeysOfOtherTerminals) {
  const struct {
    const char* term;
    std::string_view bytes;
    KeyAction want;
  } cases[] = {
      {"linux", "\x1b[[A", ext(59)},          // F1 of the Linux console
      {"linux", "\x1b[[E", ext(63)},          // F5
      {"rxvt-unicode", "\x1b[7$", ext(71)},   // Shift+Home
      {"rxvt-unicode", "\x1b[3$", ext(83)},   // Shift+Delete
      {"rxvt-unicode", "\x1b[11~", ext(59)},  // F1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.bytes, true, c.term), std::vector<KeyAction>{c.want}) << c.term;
  }
}

// Every keypad key gives the window's code under every terminal type,
// whatever the entry calls the keypad's strings (vt100 names five of them
// function keys, tmux and screen have no keypad Enter).
TEST(KeyDecoding, TheKeypadGivesTheWindowsCodesUnderEveryEntry) {
  for (const char* term : keypad_test::kKeypadTerminals) {
    for (const auto& k : keypad_test::kKeypadKeys) {
      EXPECT_EQ(decode(k.terminal_bytes, true, term), std::vector<KeyAction>{k.want})
          << term << ": " << k.what;
      EXPECT_EQ(decode(k.terminal_bytes, false, term), std::vector<KeyAction>{k.want})
          << term << ", not UTF-8: " << k.what;
    }
  }
}

// libtermkey indexes a 64-entry table with the whole command of a control
// sequence with an intermediate byte, and reads arguments never given: such
// sequences never reach it, with or without Alt (Esc Esc) or the 8-bit CSI.
TEST(KeyDecoding, SequencesLibtermkeyCannotTakeAreDroppedWhole) {
  std::string many_arguments = "\x1b[";
  for (int i = 0; i < 16; ++i) many_arguments += "1;";
  many_arguments += "1A";
  const struct {
    const char* what;
    std::string bytes;
    bool utf8;
  } cases[] = {
      {"intermediate -", "\x1b[-C", true},
      {"intermediate space", "\x1b[ A", true},
      {"intermediate $", "\x1b[$Q", true},
      {"intermediate !", "\x1b[!P", true},
      {"argument and intermediate", "\x1b[1-C", true},
      {"Alt with an intermediate", "\x1b\x1b[-C", true},
      {"8-bit CSI with an intermediate", "\x9b-C", false},
      {"private marker", "\x1b[?A", true},
      {"private marker on a report", "\x1b[>1;2c", true},
      {"17 arguments", many_arguments, true},
      {"five arguments", "\x1b[1;1;1;1;1A", true},
      {"number past seven digits", "\x1b[99999999999999999999u", true},
      {"empty argument", "\x1b[;5u", true},
      {"CSI u without a code", "\x1b[u", true},
      {"CSI 27 ~ without its code", "\x1b[27;5~", true},
      {"CSI ~ without a number", "\x1b[~", true},
      {"X10 mouse report", "\x1b[M", true},
      {"OSC answer", "\x1b]11;rgb:0000/0000/0000\x1b\\", true},
      {"DCS answer", "\x1bP1$r0m\x1b\\", true},
      {"APC", "\x1b_Gi=1\x07", true},
      {"8-bit OSC",
       "\x9d"
       "0;t\x9c",
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.bytes + "z", c.utf8), std::vector<KeyAction>{key('z')}) << c.what;
  }
}

TEST(KeyDecoding, EveryIntermediateWithEveryFinalByteIsDropped) {
  for (int intermediate = 0x20; intermediate < 0x30; ++intermediate) {
    for (int final_byte = 0x40; final_byte < 0x7f; ++final_byte) {
      const std::string bytes = {'\x1b', '[', static_cast<char>(intermediate),
                                 static_cast<char>(final_byte)};
      EXPECT_TRUE(decode(bytes).empty()) << intermediate << " " << final_byte;
    }
  }
}

// The first of three Escs goes on alone; libtermkey must take it as Esc at
// once, or it joins the bytes that follow a cut-off sequence into one it
// crashes on (found by the fuzzer).
TEST(KeyDecoding, AnEscLetGoAloneNeverJoinsWhatFollows) {
  EXPECT_EQ(decode("\x1b\x1b\x1b[\x98[-Cz"),
            (std::vector<KeyAction>{key(27), key('['), key('-'), key('C'), key('z')}));
}

// A UTF-8 character cut off by the time-out: what follows it later is no
// continuation any more, and 0x9b alone would be CSI to libtermkey (found by
// the fuzzer).
TEST(KeyDecoding, ACharacterCutOffByTheTimeOutLeavesNoCsiBehind) {
  auto decoder = open_key_decoder("xterm-256color", true);
  ASSERT_TRUE(decoder.has_value());
  std::vector<KeyAction> keys;
  decode_key_bytes(*decoder, "\xc3", keys);
  flush_key_bytes(*decoder, keys);
  keys.clear();
  decode_key_bytes(*decoder, "\x9b$Sz", keys);
  flush_key_bytes(*decoder, keys);
  EXPECT_EQ(keys, (std::vector<KeyAction>{key('$'), key('S'), key('z')}));
  close_key_decoder(*decoder);
}

// An unfinished sequence longer than libtermkey's buffer froze the input:
// the rest of it is dropped up to its end, or up to the time-out.
TEST(KeyDecoding, OverlongSequencesEndAtTheirEndOrAtTheTimeOut) {
  std::string arguments;
  for (int i = 0; i < 150; ++i) arguments += "1;";
  const struct {
    const char* what;
    std::string start;
    std::string end;
  } cases[] = {
      {"OSC", "\x1b]" + std::string(300, 'x'), "\x07"},
      {"DCS", "\x1bP" + std::string(300, '\xe9'), "\x1b\\"},
      {"APC", "\x1b_" + std::string(5000, '1'), "\x1b\\"},
      {"CSI", "\x1b[" + arguments, "A"},
  };
  for (const auto& c : cases) {
    auto decoder = open_key_decoder("xterm-256color", true);
    ASSERT_TRUE(decoder);
    std::vector<KeyAction> keys;
    // Ended: what follows is a key at once.
    decode_key_bytes(*decoder, c.start, keys);
    decode_key_bytes(*decoder, c.end + "q", keys);
    ASSERT_EQ(keys.size(), 1u) << c.what;
    EXPECT_EQ(keys[0], key('q')) << c.what;
    // Never ended: one time-out ends it.
    keys.clear();
    decode_key_bytes(*decoder, c.start, keys);
    EXPECT_TRUE(keys.empty()) << c.what;
    flush_key_bytes(*decoder, keys);
    EXPECT_TRUE(keys.empty()) << c.what;
    EXPECT_FALSE(key_bytes_waiting(*decoder)) << c.what;
    decode_key_bytes(*decoder, "q", keys);
    ASSERT_EQ(keys.size(), 1u) << c.what;
    EXPECT_EQ(keys[0], key('q')) << c.what;
    close_key_decoder(*decoder);
  }
}

// Alt with [, ], P, X, ^ or _ begins a sequence too: typed alone, the
// time-out makes it the key it is, and what was typed after it counts.
TEST(KeyDecoding, AnUnfinishedShortSequenceIsAltWithItsKeys) {
  EXPECT_EQ(decode("\x1bP"), std::vector<KeyAction>{ext(25)});
  EXPECT_EQ(decode("\x1bXab"), (std::vector<KeyAction>{ext(45), key('a'), key('b')}));
  EXPECT_EQ(decode("\x1b[1;"), (std::vector<KeyAction>{kIgnore, key('1'), key(';')}));
  EXPECT_EQ(decode("\x1b]\x1b[A"), std::vector<KeyAction>{ext(72)})
      << "Esc cuts a control string off and begins anew";
}

// rxvt's Shift+Insert (CSI 2 $) has no final byte; on a terminal whose
// terminfo does not know it, the time-out must leave nothing behind that
// the next bytes could complete into a sequence the gate never saw.
TEST(KeyDecoding, AnUnknownRxvtKeyLeavesNothingBehind) {
  auto decoder = open_key_decoder("xterm-256color", true);
  ASSERT_TRUE(decoder);
  std::vector<KeyAction> keys;
  decode_key_bytes(*decoder, "\x1b[2$", keys);
  flush_key_bytes(*decoder, keys);
  EXPECT_FALSE(key_bytes_waiting(*decoder));
  decode_key_bytes(*decoder, "\nS", keys);
  EXPECT_EQ(keys, (std::vector<KeyAction>{kIgnore, key('2'), key('$'), key(10), key('S')}));
  close_key_decoder(*decoder);
}

TEST(KeyDecoding, StrayC1BytesOfAUtf8TerminalAreNoKeys) {
  EXPECT_EQ(decode("\x9b-Cz"), (std::vector<KeyAction>{key('-'), key('C'), key('z')}));
  EXPECT_EQ(decode("\xC3\x9b"), std::vector<KeyAction>{key(0xDB)}) << "U+00DB is no stray";
}

TEST(Locale, Utf8IsTheFirstSetVariable) {
  struct LocaleCase {
    const char *lc_all, *lc_ctype, *lang;
    bool want;
  } cases[] = {
      {nullptr, nullptr, "en_GB.UTF-8", true},
      {nullptr, nullptr, "C.utf8", true},
      {"", "de_DE.UTF-8", "C", true},
      {"C", "de_DE.UTF-8", "en_US.UTF-8", false},
      {nullptr, "fr_FR.ISO-8859-1", "en_US.UTF-8", false},
      {nullptr, nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(locale_is_utf8(c.lc_all, c.lc_ctype, c.lang), c.want)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace platform
