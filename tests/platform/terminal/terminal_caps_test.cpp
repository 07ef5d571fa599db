// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/terminal_caps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// True when part occurs anywhere in sequence, so the cases check pieces of the combined on and off
// strings without caring about their order or what else surrounds them.
bool has(const std::string& sequence, const std::string& part) {
  return sequence.find(part) != std::string::npos;
}

TEST(TerminalCaps, TheyComeFromTheTerminalsEntry) {
  const struct {
    const char* term;
    // Parts that must appear in the on string, parts that must not appear in it, and parts that
    // must appear in the off string.
    std::vector<std::string> on, not_on, off;
  } cases[] = {
      {"xterm-256color",
       {"\x1b[?1049h", "\x1b[?25l", "\x1b[?7l", "\x1b[?1h\x1b=", "\x1b[?2004h", "\x1b[H\x1b[2J"},
       {},
       {"\x1b[?1049l", "\x1b[?25h", "\x1b[?7h", "\x1b[?1l\x1b>", "\x1b[?2004l"}},
      // The console: no alternate screen, no bracketed paste, its own cursor sequences.
      {"linux",
       {"\x1b[?25l\x1b[?1c", "\x1b[H\x1b[J"},
       {"\x1b[?1049h", "\x1b[?2004h"},
       {"\x1b[?25h\x1b[?0c"}},
      {"rxvt-unicode", {"\x1b[?1049h", "\x1b[?25l"}, {}, {"\x1b[?1049l", "\x1b[?25h"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    const auto modes = load_terminal_caps(c.term);
    ASSERT_TRUE(modes.has_value());
    // substr(1) drops the leading Esc so that the failure message prints as readable text.
    for (const std::string& part : c.on) EXPECT_TRUE(has(modes->on, part)) << part.substr(1);
    for (const std::string& part : c.not_on) EXPECT_FALSE(has(modes->on, part)) << part.substr(1);
    for (const std::string& part : c.off) EXPECT_TRUE(has(modes->off, part)) << part.substr(1);
  }
}

TEST(TerminalCaps, TheTitleOnlyWhereTheEntryTellsHow) {
  const struct {
    const char* term;
    std::string start, end;
  } cases[] = {
      {"tmux-256color", "\x1b]0;", "\x07"},
      {"xterm-256color", "", ""},
      {"linux", "", ""},
  };
  for (const auto& c : cases) {
    const auto caps = load_terminal_caps(c.term);
    ASSERT_TRUE(caps.has_value()) << c.term;
    // An empty start and end mean no title is written for that entry.
    EXPECT_EQ(caps->title_start, c.start) << c.term;
    EXPECT_EQ(caps->title_end, c.end) << c.term;
    // Every entry, with or without a title, must still give a way to blank the screen.
    EXPECT_FALSE(caps->blank_screen.empty()) << c.term;
  }
}

// Each of these entries must load, so each needs cursor addressing; they range from monochrome to
// 256 colours.
constexpr const char* kEveryTerminal[] = {
    "vt100",  "vt220",         "xterm-mono",     "linux",
    "screen", "tmux-256color", "xterm-256color", "rxvt-unicode-256color"};

// vt100's entry asks for delays in nearly every string ($<5> after cup,
// $<50> after clear): they are applied, never written as text.
TEST(TerminalCaps, PaddingIsAppliedNotWritten) {
  for (const char* term : kEveryTerminal) {
    const auto caps = load_terminal_caps(term);
    ASSERT_TRUE(caps.has_value()) << term;
    std::vector<std::string> all = {caps->on,      caps->off,  caps->blank_screen, caps->plain,
                                    caps->reverse, caps->bold, caps->title_start,  caps->title_end};
    all.insert(all.end(), caps->cursor_moves.begin(), caps->cursor_moves.end());
    all.insert(all.end(), caps->foregrounds.begin(), caps->foregrounds.end());
    all.insert(all.end(), caps->backgrounds.begin(), caps->backgrounds.end());
    // "$<" is terminfo's delay notation; seeing it here would mean the delay was copied as text.
    for (const std::string& s : all) EXPECT_FALSE(has(s, "$<")) << term << ": " << s.substr(1);
    // There is one ready-made move string per screen cell, kRows * kColumns of them.
    ASSERT_EQ(caps->cursor_moves.size(), size_t{runtime::kRows * runtime::kColumns}) << term;
  }
  const auto vt100 = load_terminal_caps("vt100");
  ASSERT_TRUE(vt100);
  std::string move;
  // Row 7 and column 9 count from zero, while the entry counts from one; so the string starts with
  // the seven bytes Esc[8;10H, and the delay follows as NUL bytes only.
  append_cursor_move(move, *vt100, 7, 9);
  EXPECT_EQ(move.rfind("\x1b[8;10H", 0), 0u) << move.substr(1);
  EXPECT_EQ(move.find_first_not_of('\0', 7), std::string::npos) << "only padding after it";
}

// Where colours are fewer than eight, reverse video and bold show what the
// colours would.
TEST(TerminalCaps, AttributesStandInForFewColours) {
  const struct {
    const char* term;
    bool by_attributes;
  } cases[] = {
      {"vt100", true},  {"vt220", true},           {"xterm-mono", true},
      {"linux", false}, {"xterm-256color", false}, {"tmux-256color", false},
  };
  for (const auto& c : cases) {
    const auto caps = load_terminal_caps(c.term);
    ASSERT_TRUE(caps.has_value()) << c.term;
    // True exactly for the entries with fewer than eight colours.
    EXPECT_EQ(emphasis_by_attributes(*caps), c.by_attributes) << c.term;
    // rfind(x, 0) == 0 tests that the string starts with x.
    EXPECT_EQ(caps->reverse.rfind("\x1b[7m", 0), 0u) << c.term;
    EXPECT_EQ(caps->bold.rfind("\x1b[1m", 0), 0u) << c.term;
    EXPECT_FALSE(caps->plain.empty()) << c.term;
  }
}

TEST(TerminalCaps, NoneWithoutCursorAddressing) {
  // A known entry that cannot address the cursor, an unknown name and an empty name all give no
  // caps.
  for (const char* term : {"dumb", "no-such-terminal", ""}) {
    EXPECT_FALSE(load_terminal_caps(term).has_value()) << term;
  }
  EXPECT_FALSE(load_terminal_caps(nullptr).has_value());
}

}  // namespace
}  // namespace platform
