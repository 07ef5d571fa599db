// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/terminal_capture.h"

#include <sstream>
#include <vector>

#include "platform/presenter/cp437.h"

namespace testsupport {

namespace {

// The 16 basic colours in SGR order, and the xterm 256-colour palette.
constexpr uint32_t kBasic[16] = {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA,
                                 0x00AAAA, 0xAAAAAA, 0x555555, 0xFF5555, 0x55FF55, 0xFFFF55,
                                 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

// 0..15 map to kBasic, 232..255 to a grey of 8 + 10 * (n - 232) in each channel, and 16..231 to a
// 6x6x6 cube whose base-6 digits pick the red, green and blue levels. For n = 196: i = 180, digits
// 5, 0, 0, giving 0xFF0000. For n = 244: grey 128, giving 0x808080.
uint32_t indexed_rgb(int n) {
  if (n < 16) return kBasic[n];
  if (n >= 232) {
    const uint32_t v = static_cast<uint32_t>(8 + 10 * (n - 232));
    return v << 16 | v << 8 | v;
  }
  constexpr uint32_t kLevels[6] = {0, 95, 135, 175, 215, 255};
  const int i = n - 16;
  return kLevels[i / 36] << 16 | kLevels[(i / 6) % 6] << 8 | kLevels[i % 6];
}

// The colours each following printed character takes; SGR sequences change them, and both start at
// the terminal's default.
struct Pen {
  uint32_t fg = kTerminalDefaultColour;
  uint32_t bg = kTerminalDefaultColour;
};

// Applies the parameters of one SGR sequence.
void apply_sgr(const std::vector<int>& p, Pen& pen) {
  // An empty parameter list (ESC[m) resets just like 0.
  if (p.empty()) {
    pen = Pen{};
    return;
  }
  for (size_t i = 0; i < p.size(); ++i) {
    const int v = p[i];
    if (v == 0) {
      pen = Pen{};
    } else if (v == 38 || v == 48) {
      uint32_t& target = v == 38 ? pen.fg : pen.bg;
      if (i + 4 < p.size() && p[i + 1] == 2) {
        // For example, 38;2;255;128;0 sets fg to 0xFF8000.
        target = static_cast<uint32_t>(p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4]);
        i += 4;
      } else if (i + 2 < p.size() && p[i + 1] == 5) {
        target = indexed_rgb(p[i + 2]);
        i += 2;
      }
    } else if (v >= 30 && v <= 37) {
      // 30..37 and 40..47 pick kBasic 0..7, while 90..97 and 100..107 pick the bright kBasic
      // 8..15. Codes not handled here, such as bold, leave the pen unchanged.
      pen.fg = kBasic[v - 30];
    } else if (v >= 90 && v <= 97) {
      pen.fg = kBasic[v - 90 + 8];
    } else if (v >= 40 && v <= 47) {
      pen.bg = kBasic[v - 40];
    } else if (v >= 100 && v <= 107) {
      pen.bg = kBasic[v - 100 + 8];
    } else if (v == 39) {
      pen.fg = kTerminalDefaultColour;
    } else if (v == 49) {
      pen.bg = kTerminalDefaultColour;
    }
  }
}

// One UTF-8 character starting at `at`; moves `at` past it.
char32_t next_code_point(const std::string& s, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  // The lead byte gives the continuation count: 0xF0 and above 3, 0xE0 and above 2, 0xC0 and above
  // 1. For lead 0xC3 the payload is 0x03, and with 0xA9 following, cp = 0x03 << 6 | 0x29 = 0xE9. A
  // string that ends mid-character stops at its end.
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  ++at;
  for (; extra > 0 && at < s.size(); --extra, ++at) cp = (cp << 6) | (byte(at) & 0x3F);
  return cp;
}

// A character that no PC code shows becomes '?'.
uint8_t code_of(char32_t cp) {
  if (auto code = pc_code_of(cp)) return *code;
  return '?';
}

// Strips any character in blanks from both ends; a string made only of blanks gives empty.
std::string trimmed(const std::string& s, const std::string& blanks) {
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

}  // namespace

// Searches upward from code 1, so the lowest code wins when several show ch, and 0 is never
// returned.
std::optional<uint8_t> pc_code_of(char32_t ch) {
  for (int code = 1; code < 256; ++code) {
    if (platform::kCp437ToUnicode[static_cast<size_t>(code)] == ch)
      return static_cast<uint8_t>(code);
  }
  return std::nullopt;
}

Grab parse_capture(const std::string& capture) {
  Grab grab;
  // Cells the capture never writes stay as spaces in the default colours.
  for (GrabbedCell& cell : grab.cells)
    cell = GrabbedCell{32, kTerminalDefaultColour, kTerminalDefaultColour};
  Pen pen;
  int row0 = 0;
  int col0 = 0;
  size_t at = 0;
  // Parsing stops once kRows rows are filled; a newline moves to column 0 of the next row and
  // takes no cell.
  while (at < capture.size() && row0 < kRows) {
    const char c = capture[at];
    if (c == '\n') {
      ++row0;
      col0 = 0;
      ++at;
    } else if (c == '\x1b' && at + 1 < capture.size() && capture[at + 1] == '[') {
      // Skips a CSI sequence up to its final byte (0x40..0x7E) and applies it only when that byte
      // is m. Empty parameters count as 0, so ESC[;31m applies 0 and then 31.
      size_t end = at + 2;
      while (end < capture.size() && !(capture[end] >= 0x40 && capture[end] <= 0x7E)) ++end;
      if (end < capture.size() && capture[end] == 'm') {
        std::vector<int> params;
        std::stringstream list(capture.substr(at + 2, end - at - 2));
        for (std::string item; std::getline(list, item, ';');)
          params.push_back(item.empty() ? 0 : std::stoi(item));
        apply_sgr(params, pen);
      }
      at = end + 1;
    } else {
      const char32_t cp = next_code_point(capture, at);
      // Characters past kColumns are dropped, but col0 still advances for them.
      if (col0 < kColumns) {
        grab.cells[static_cast<size_t>(row0 * kColumns + col0)] =
            GrabbedCell{code_of(cp), pen.fg, pen.bg};
      }
      ++col0;
    }
  }
  return grab;
}

// Scans 1-based rows and columns for a top-left corner. It follows the top edge to the next
// top-right corner, then the left edge down to a bottom-left corner, which needs a bottom-right
// corner below the top-right one. A corner without such a frame is skipped, and the first full
// frame is returned.
std::optional<ShownBox> find_box(const Grab& grab) {
  constexpr uint8_t kTopLeft = 201, kTopRight = 187, kBottomLeft = 200, kBottomRight = 188;
  constexpr uint8_t kHorizontal = 205;
  for (int top = 1; top <= kRows; ++top) {
    for (int left = 1; left <= kColumns; ++left) {
      if (grab.at(top, left).code != kTopLeft) continue;
      int right = left + 1;
      while (right <= kColumns && grab.at(top, right).code == kHorizontal) ++right;
      // The title interrupts the top edge: skip to the corner after it.
      while (right <= kColumns && grab.at(top, right).code != kTopRight) ++right;
      if (right > kColumns) continue;
      int bottom = top + 1;
      while (bottom <= kRows && grab.at(bottom, left).code != kBottomLeft) ++bottom;
      if (bottom > kRows || grab.at(bottom, right).code != kBottomRight) continue;

      ShownBox box;
      const int inner = right - left - 1;
      // The title is the top edge between the corners, with spaces and edge characters trimmed
      // from both ends.
      box.title = trimmed(grab.text(top, left + 1, inner),
                          std::string(" ") + static_cast<char>(kHorizontal));
      std::vector<std::string> rows;
      for (int r = top + 1; r < bottom; ++r) {
        std::string text = trimmed(grab.text(r, left + 1, inner), " ");
        if (!text.empty()) rows.push_back(text);
      }
      // Blank interior rows are dropped; if none remain, the box has only a title. Otherwise the
      // last remaining row is split at spaces into buttons, so a label containing a space yields
      // two buttons.
      if (rows.empty()) return box;
      // The last row holds the buttons, the rows above it the text.
      std::stringstream buttons(rows.back());
      for (std::string word; buttons >> word;) box.buttons.push_back(word);
      rows.pop_back();
      box.lines = rows;
      return box;
    }
  }
  return std::nullopt;
}

}  // namespace testsupport
