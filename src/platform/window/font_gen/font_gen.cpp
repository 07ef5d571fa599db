// SPDX-License-Identifier: GPL-2.0-or-later
// Build-time generator of the screen font: reads GNU Unifont's .hex file and
// writes a C++ source holding the 8 x 16 glyph of every character code,
// looked up through the code page table. Any character without a narrow
// 8 x 16 glyph stops the build, so the table can never hold a gap.
//
// Usage: varnoke_font_gen <unifont.hex> <output.cpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "platform/presenter/cp437.h"

namespace {

constexpr size_t kNarrowDigits = 32;  // 16 rows x 2 hex digits

bool parse_hex(const std::string& s, unsigned long& value) {
  if (s.empty()) return false;
  size_t used = 0;
  try {
    value = std::stoul(s, &used, 16);
  } catch (...) {
    return false;
  }
  return used == s.size();
}

// Reads every line "CODEPOINT:BITMAP" of the .hex file for the code points we
// need; the bitmap is kept as its hex digits.
bool read_needed_glyphs(const char* path, std::map<char32_t, std::string>& out) {
  std::map<char32_t, bool> needed;
  for (char16_t u : platform::kCp437ToUnicode) {
    if (u != 0) needed[u] = true;
  }
  std::ifstream in(path);
  if (!in) {
    std::cerr << "font_gen: cannot read " << path << "\n";
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    unsigned long cp = 0;
    if (!parse_hex(line.substr(0, colon), cp)) continue;
    if (needed.count(static_cast<char32_t>(cp)) != 0) {
      out[static_cast<char32_t>(cp)] = line.substr(colon + 1);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: font_gen <unifont.hex> <output.cpp>\n";
    return 2;
  }
  std::map<char32_t, std::string> glyphs;
  if (!read_needed_glyphs(argv[1], glyphs)) return 1;

  std::ostringstream src;
  src << "// Generated at build time from " << argv[1] << "; do not edit.\n"
      << "#include \"platform/window/font.h\"\n\nnamespace platform {\n\n"
      << "const Font kFont{{\n";
  int failures = 0;
  for (int code = 0; code < 256; ++code) {
    char16_t u = platform::kCp437ToUnicode[static_cast<size_t>(code)];
    std::string digits(kNarrowDigits, '0');  // code 0 stays blank
    if (u != 0) {
      auto found = glyphs.find(u);
      if (found == glyphs.end()) {
        std::fprintf(stderr, "font_gen: no glyph for code %d (U+%04X)\n", code, unsigned(u));
        ++failures;
        continue;
      }
      digits = found->second;
      while (!digits.empty() && (digits.back() == '\r' || digits.back() == ' ')) digits.pop_back();
      if (digits.size() != kNarrowDigits) {
        std::fprintf(stderr, "font_gen: glyph for code %d (U+%04X) is not 8 x 16 (%zu digits)\n",
                     code, unsigned(u), digits.size());
        ++failures;
        continue;
      }
    }
    src << "    {{";
    for (size_t row = 0; row < 16; ++row) {
      unsigned long bits = 0;
      if (!parse_hex(digits.substr(row * 2, 2), bits)) {
        std::fprintf(stderr, "font_gen: bad hex digits for code %d\n", code);
        ++failures;
        break;
      }
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02lX", bits);
      src << byte << (row + 1 < 16 ? ", " : "");
    }
    char comment[32];
    std::snprintf(comment, sizeof comment, "}},  // %d U+%04X\n", code, unsigned(u));
    src << comment;
  }
  src << "}};\n\n}  // namespace platform\n";
  if (failures != 0) {
    std::fprintf(stderr, "font_gen: %d character(s) without a usable glyph; no font written\n",
                 failures);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::trunc);
  out << src.str();
  if (!out) {
    std::cerr << "font_gen: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
