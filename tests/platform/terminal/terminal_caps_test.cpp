// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/terminal_caps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

bool has(const std::string& sequence, const std::string& part) {
  return sequence.find(part) != std::string::npos;
}

TEST(TerminalCaps, TheyComeFromTheTerminalsEntry) {
  const struct {
    const char* term;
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
    EXPECT_EQ(caps->title_start, c.start) << c.term;
    EXPECT_EQ(caps->title_end, c.end) << c.term;
    EXPECT_FALSE(caps->blank_screen.empty()) << c.term;
  }
}

TEST(TerminalCaps, NoneWithoutCursorAddressing) {
  for (const char* term : {"dumb", "no-such-terminal", ""}) {
    EXPECT_FALSE(load_terminal_caps(term).has_value()) << term;
  }
  EXPECT_FALSE(load_terminal_caps(nullptr).has_value());
}

}  // namespace
}  // namespace platform
