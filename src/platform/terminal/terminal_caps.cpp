// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/terminal_caps.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace platform {

namespace {

// A string capability of the entry loaded now; empty when it has none.
std::string capability(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

// xterm's modifyOtherKeys, so that Ctrl+Enter is told from Enter; a
// terminal without it ignores the private sequence.
constexpr const char* kReportModifiedKeys = "\x1b[>4;1m";
constexpr const char* kPlainKeys = "\x1b[>4;0m";

void append_parameterised(std::string& out, const std::string& pattern, int first, int second) {
  if (pattern.empty()) return;
  const char* bytes = tiparm(pattern.c_str(), first, second);
  if (bytes) out += bytes;
}

}  // namespace

std::optional<TerminalCaps> load_terminal_caps(const char* term) {
  int status = 0;
  if (term == nullptr || *term == '\0') return std::nullopt;
  if (setupterm(const_cast<char*>(term), STDOUT_FILENO, &status) != OK) return std::nullopt;
  TerminalCaps caps;
  caps.cup_pattern = capability("cup");
  const bool addressable = !caps.cup_pattern.empty() && tigetflag(const_cast<char*>("hc")) <= 0;
  caps.on = capability("smcup") + capability("civis") + capability("rmam") + capability("smkx") +
            kReportModifiedKeys + capability("BE") + capability("sgr0") + capability("clear");
  caps.off = capability("sgr0") + capability("BD") + kPlainKeys + capability("rmkx") +
             capability("smam") + capability("cnorm") + capability("rmcup");
  caps.setaf_pattern = capability("setaf");
  caps.setab_pattern = capability("setab");
  caps.colours = caps.setaf_pattern.empty() || caps.setab_pattern.empty()
                     ? 0
                     : tigetnum(const_cast<char*>("colors"));
  if (caps.colours < 0) caps.colours = 0;
  caps.blank_screen = capability("sgr0") + capability("clear");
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
  append_parameterised(out, caps.cup_pattern, row0, col0);
}

void append_colour_number(std::string& out, const TerminalCaps& caps, int colour, bool background) {
  if (colour < 0 || colour >= caps.colours) return;
  append_parameterised(out, background ? caps.setab_pattern : caps.setaf_pattern, colour, 0);
}

}  // namespace platform
