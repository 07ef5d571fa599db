#include "platform/terminal/key_decoding.h"

#include <gtest/gtest.h>

#include <vector>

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

// Decodes bytes as a terminal of type xterm-256color would send them,
// taking what is left at the end (a lone Esc) as complete.
std::vector<KeyAction> decode(std::string_view bytes, bool utf8 = true) {
  auto decoder = open_key_decoder("xterm-256color", utf8);
  EXPECT_TRUE(decoder.has_value());
  std::vector<KeyAction> actions;
  if (!decoder) return actions;
  EXPECT_EQ(push_key_bytes(*decoder, bytes), bytes.size());
  bool incomplete = false;
  while (auto k = next_key_event(*decoder, false, incomplete)) actions.push_back(action_of(*k));
  while (incomplete) {
    auto k = next_key_event(*decoder, true, incomplete);
    if (!k) break;
    actions.push_back(action_of(*k));
  }
  close_key_decoder(*decoder);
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
      {"Ctrl+Space", std::string_view("\0", 1), kIgnore},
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
  push_key_bytes(*decoder, "\x1b");
  bool incomplete = false;
  EXPECT_FALSE(next_key_event(*decoder, false, incomplete)) << "could be the start of a sequence";
  EXPECT_TRUE(incomplete);
  EXPECT_GT(key_wait_ms(*decoder), 0);
  auto k = next_key_event(*decoder, true, incomplete);
  ASSERT_TRUE(k);
  EXPECT_EQ(action_of(*k), key(27));
  close_key_decoder(*decoder);
}

TEST(KeyDecoding, AnUnknownTerminalStillDecodesAnsiSequences) {
  auto decoder = open_key_decoder("no-such-terminal", true);
  ASSERT_TRUE(decoder);
  push_key_bytes(*decoder, "\x1b[Ax");
  bool incomplete = false;
  auto up = next_key_event(*decoder, false, incomplete);
  auto x = next_key_event(*decoder, false, incomplete);
  ASSERT_TRUE(up && x);
  EXPECT_EQ(action_of(*up), ext(72));
  EXPECT_EQ(action_of(*x), key('x'));
  close_key_decoder(*decoder);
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
