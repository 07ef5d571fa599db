// SPDX-License-Identifier: GPL-2.0-or-later
// First: it brings the grid's sizes in before term.h defines `columns` and
// `lines` as macros.
#include "platform/terminal/terminal_caps.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

namespace {

// Colour numbers beyond the 256-colour palette are never asked for (24-bit
// colour is written as SGR).
constexpr int kMostColourNumbers = 256;

// tputs writes through a plain function; it collects into the string of
// the load in progress (loads run on one thread at a time).
thread_local std::string* tputs_sink = nullptr;

int put_to_sink(int c) {
  tputs_sink->push_back(static_cast<char>(c));
  return c;
}

// `value` with its padding applied by tputs, for `affected` lines.
std::string padded(const char* value, int affected) {
  std::string out;
  if (value == nullptr) return out;
  tputs_sink = &out;
  tputs(value, affected, put_to_sink);
  tputs_sink = nullptr;
  return out;
}

// The raw text of a string capability of the entry loaded now; nullptr when
// it has none.
const char* raw_capability(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return nullptr;
  return value;
}

std::string capability(const char* name, int affected = 1) {
  return padded(raw_capability(name), affected);
}

// A parameterised capability with its arguments, then its padding.
std::string parameterised(const char* pattern, int first, int second) {
  if (pattern == nullptr) return {};
  return padded(tiparm(pattern, first, second), 1);
}

// xterm's modifyOtherKeys, so that Ctrl+Enter is told from Enter; a
// terminal without it ignores the private sequence.
constexpr const char* kReportModifiedKeys = "\x1b[>4;1m";
constexpr const char* kPlainKeys = "\x1b[>4;0m";

}  // namespace

std::optional<TerminalCaps> load_terminal_caps(const char* term) {
  int status = 0;
  if (term == nullptr || *term == '\0') return std::nullopt;
  if (setupterm(const_cast<char*>(term), STDOUT_FILENO, &status) != OK) return std::nullopt;
  TerminalCaps caps;
  const char* cup = raw_capability("cup");
  const bool addressable = cup != nullptr && tigetflag(const_cast<char*>("hc")) <= 0;
  if (addressable) {
    caps.cursor_moves.reserve(static_cast<size_t>(runtime::kRows * runtime::kColumns));
    for (int row0 = 0; row0 < runtime::kRows; ++row0) {
      for (int col0 = 0; col0 < runtime::kColumns; ++col0) {
        caps.cursor_moves.push_back(parameterised(cup, row0, col0));
      }
    }
  }
  const std::string clear = capability("clear", runtime::kRows);
  caps.on = capability("smcup") + capability("civis") + capability("rmam") + capability("smkx") +
            kReportModifiedKeys + capability("BE") + capability("sgr0") + clear;
  caps.off = capability("sgr0") + capability("BD") + kPlainKeys + capability("rmkx") +
             capability("smam") + capability("cnorm") + capability("rmcup");
  const char* setaf = raw_capability("setaf");
  const char* setab = raw_capability("setab");
  caps.colours = setaf == nullptr || setab == nullptr ? 0 : tigetnum(const_cast<char*>("colors"));
  if (caps.colours < 0) caps.colours = 0;
  for (int colour = 0; colour < std::min(caps.colours, kMostColourNumbers); ++colour) {
    caps.foregrounds.push_back(parameterised(setaf, colour, 0));
    caps.backgrounds.push_back(parameterised(setab, colour, 0));
  }
  caps.plain = capability("sgr0");
  caps.blank_screen = caps.plain + clear;
  const std::string standout = capability("smso");
  caps.reverse = capability("rev");
  if (caps.reverse.empty()) caps.reverse = standout;
  caps.bold = capability("bold");
  if (caps.bold.empty()) caps.bold = standout;
  const bool status_line = tigetflag(const_cast<char*>("hs")) > 0;
  caps.title_start = capability("TS");
  caps.title_end = capability("FS");
  if (caps.title_start.empty() && status_line) caps.title_start = capability("tsl");
  if (caps.title_end.empty() && status_line) caps.title_end = capability("fsl");
  if (caps.title_end.empty()) caps.title_start.clear();
  del_curterm(cur_term);
  if (!addressable) return std::nullopt;
  return caps;
}

void append_cursor_move(std::string& out, const TerminalCaps& caps, int row0, int col0) {
  if (row0 < 0 || col0 < 0 || row0 >= runtime::kRows || col0 >= runtime::kColumns) return;
  const size_t i = static_cast<size_t>(row0 * runtime::kColumns + col0);
  if (i < caps.cursor_moves.size()) out += caps.cursor_moves[i];
}

void append_colour_number(std::string& out, const TerminalCaps& caps, int colour, bool background) {
  const std::vector<std::string>& table = background ? caps.backgrounds : caps.foregrounds;
  if (colour < 0 || colour >= caps.colours || static_cast<size_t>(colour) >= table.size()) return;
  out += table[static_cast<size_t>(colour)];
}

}  // namespace platform
