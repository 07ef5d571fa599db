// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/frame.h"

#include <gtest/gtest.h>

#include "platform/presenter/cp437.h"
#include "support/terminal_capture.h"

namespace platform {
namespace {

using runtime::Cell;
using runtime::InputCursor;
using runtime::pack_cell;
using runtime::pack_cursor;

// A screen of its own for each test, set like the program's after start-up.
struct ScreenFixture : ::testing::Test {
  std::unique_ptr<runtime::TextScreen> screen = std::make_unique<runtime::TextScreen>();
  void SetUp() override {
    for (size_t i = 0; i < 16; ++i) screen->palette[i] = runtime::kDefaultPalette[i];
    screen->palette[0] = 0x512851;
    for (auto& c : screen->cells) c = pack_cell(Cell{32, 15, 0});
  }
  void put(int row0, int col0, Cell c) {
    screen->cells[static_cast<size_t>(row0 * runtime::kColumns + col0)] = pack_cell(c);
  }
};

using FrameOf = ScreenFixture;

TEST_F(FrameOf, ColoursComeFromThePalette) {
  put(1, 0, Cell{'V', 14, 0});
  Frame f = frame_of(*screen);
  EXPECT_EQ(frame_at(f, 1, 0), (FrameCell{'V', 0xFFFF55, 0x512851}));
  EXPECT_EQ(frame_at(f, 0, 0), (FrameCell{32, 0xFFFFFF, 0x512851}));
  // A palette change recolours every cell that shows the index.
  screen->palette[0] = 0x000000;
  EXPECT_EQ(frame_at(f = frame_of(*screen), 1, 0).bg, 0x000000u);
}

TEST_F(FrameOf, TheInputCursorsCellIsMarkedForReverseVideo) {
  screen->input_cursor = pack_cursor(InputCursor{true, 4, 12, 15});
  Frame f = frame_of(*screen);
  EXPECT_EQ(frame_at(f, 4, 12).emphasis, Emphasis::Reverse);
  EXPECT_EQ(frame_at(f, 4, 12).fg, 0x512851u) << "and drawn in swapped colours as before";
  EXPECT_EQ(frame_at(f, 4, 13).emphasis, Emphasis::None);
  screen->input_cursor = pack_cursor(InputCursor{false, 4, 12, 15});
  EXPECT_EQ(frame_at(f = frame_of(*screen), 4, 12).emphasis, Emphasis::None);
}

// Decodes one UTF-8 character, for checking the glyph output.
char32_t decode_utf8(const std::string& s) {
  const auto b = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
  switch (s.size()) {
    case 1:
      return b(0);
    case 2:
      return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3:
      return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    default:
      return 0xFFFD;
  }
}

TEST(Glyphs, EveryCodeShowsItsPcCharacterAndMapsBack) {
  for (int code = 0; code < 256; ++code) {
    std::string out;
    append_glyph_utf8(out, static_cast<uint8_t>(code));
    const char32_t ch = decode_utf8(out);
    if (code == 0) {
      EXPECT_EQ(out, " ") << "code 0 shows blank";
      continue;
    }
    EXPECT_EQ(ch, kCp437ToUnicode[static_cast<size_t>(code)]) << code;
    EXPECT_GE(ch, 0x20u) << "no control character reaches the terminal: " << code;
    EXPECT_EQ(testsupport::pc_code_of(ch), code) << code;
  }
  std::string smile, line;
  append_glyph_utf8(smile, 1);
  append_glyph_utf8(line, 196);
  EXPECT_EQ(smile, "\u263A");
  EXPECT_EQ(line, "\u2500");
}

struct FrameChanges : ::testing::Test {
  Frame before{};
  TerminalPen pen;
  std::string out;
  TerminalCaps caps;
  void SetUp() override {
    before.fill(FrameCell{32, 0xFFFFFF, 0x512851});
    caps = load_terminal_caps("xterm-256color").value_or(TerminalCaps{});
  }
  std::string changes(const Frame& after, ColourDepth depth = ColourDepth::TrueColour) {
    out.clear();
    append_frame_changes(out, &before, after, depth, caps, pen);
    return out;
  }
};

TEST_F(FrameChanges, NothingChangedWritesNothing) {
  EXPECT_EQ(changes(before), "");
}

TEST_F(FrameChanges, OneCellIsAMoveColoursAndTheCharacter) {
  Frame after = before;
  frame_at(after, 7, 9).code = '*';
  EXPECT_EQ(changes(after), "\x1b[8;10H\x1b[38;2;255;255;255;48;2;81;40;81m*");
  EXPECT_EQ(pen.row0, 7);
  EXPECT_EQ(pen.col0, 10);
}

TEST_F(FrameChanges, FollowingCellsNeedNoMoveAndKnownColoursNoSgr) {
  Frame after = before;
  frame_at(after, 7, 9).code = '*';
  frame_at(after, 7, 10) = FrameCell{32, 0x512851, 0xFFFFFF};  // the cursor block
  frame_at(after, 7, 11).code = 'x';
  EXPECT_EQ(changes(after),
            "\x1b[8;10H\x1b[38;2;255;255;255;48;2;81;40;81m*"
            "\x1b[38;2;81;40;81;48;2;255;255;255m "
            "\x1b[38;2;255;255;255;48;2;81;40;81mx");
  before = after;
  frame_at(after, 20, 3).code = 'y';  // same colours as the pen: a move alone
  EXPECT_EQ(changes(after), "\x1b[21;4Hy");
}

TEST_F(FrameChanges, OnlyTheChangedColourIsSet) {
  Frame after = before;
  frame_at(after, 0, 0) = FrameCell{'a', 0xFFFF55, 0x512851};
  pen.fg = 0xFFFFFF;
  pen.bg = 0x512851;
  EXPECT_EQ(changes(after), "\x1b[1;1H\x1b[38;2;255;255;85ma");
}

TEST_F(FrameChanges, AfterTheLastColumnThePositionIsMovedAgain) {
  Frame after = before;
  frame_at(after, 0, 79).code = 'e';
  frame_at(after, 1, 0).code = 'f';
  pen.fg = 0xFFFFFF;
  pen.bg = 0x512851;
  EXPECT_EQ(changes(after), "\x1b[1;80He\x1b[2;1Hf");
}

TEST_F(FrameChanges, WithoutAFrameBeforeEveryCellIsWritten) {
  out.clear();
  append_frame_changes(out, nullptr, before, ColourDepth::Indexed256, caps, pen);
  // One move per row (the previous row ended on the last column), the
  // colours once, as xterm's setaf and setab spell them.
  std::string want;
  for (int row = 1; row <= runtime::kRows; ++row) {
    want += "\x1b[" + std::to_string(row) + ";1H";
    if (row == 1) want += "\x1b[38;5;231m\x1b[48;5;53m";
    want += std::string(runtime::kColumns, ' ');
  }
  EXPECT_EQ(out, want);
}

// The Linux console: its own cursor address and only eight colours, a
// bright one shown as the nearest of those, readable on its background.
TEST_F(FrameChanges, TheConsoleGetsItsOwnSequences) {
  caps = load_terminal_caps("linux").value_or(TerminalCaps{});
  ASSERT_EQ(caps.colours, 8);
  Frame after = before;
  frame_at(after, 2, 0) = FrameCell{'v', 0xFFFFFF, 0x000000};
  pen = TerminalPen{};
  out.clear();
  append_frame_changes(out, &before, after, ColourDepth::Basic8, caps, pen);
  EXPECT_EQ(out, "\x1b[3;1H\x1b[37m\x1b[40mv");
}

// Without colours the cursor and the box frames would not show: they take
// reverse video and bold, and sgr0 ends them (colours known no more).
TEST_F(FrameChanges, FewColoursShowEmphasisByAttributes) {
  caps = load_terminal_caps("xterm-mono").value_or(TerminalCaps{});
  ASSERT_EQ(caps.colours, 0);
  Frame after = before;
  frame_at(after, 7, 9) = FrameCell{'*', 0x512851, 0xFFFFFF, Emphasis::Reverse};
  frame_at(after, 7, 10) = FrameCell{'x', 0xFFFFFF, 0x512851};
  frame_at(after, 9, 0) = FrameCell{'=', 0, 0xAAAAAA, Emphasis::Bold};
  frame_at(after, 9, 1) = FrameCell{'=', 0, 0xAAAAAA, Emphasis::Bold};
  EXPECT_EQ(changes(after, ColourDepth::Basic8),
            "\x1b[8;10H" + caps.reverse + "*" + caps.plain + "x" + "\x1b[10;1H" + caps.bold + "==");
  EXPECT_EQ(pen.emphasis, Emphasis::Bold);

  // With colours enough, the colours show it and no attribute is written.
  caps = load_terminal_caps("xterm-256color").value_or(TerminalCaps{});
  pen = TerminalPen{};
  const std::string coloured = changes(after);
  EXPECT_EQ(coloured.find("\x1b[7m"), std::string::npos);
  EXPECT_EQ(coloured.find("\x1b[1m"), std::string::npos);
}

}  // namespace
}  // namespace platform
