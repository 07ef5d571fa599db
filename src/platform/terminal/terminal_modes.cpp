#include "platform/terminal/terminal_modes.h"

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

}  // namespace

std::optional<TerminalModes> load_terminal_modes(const char* term) {
  int status = 0;
  if (term == nullptr || *term == '\0') return std::nullopt;
  if (setupterm(const_cast<char*>(term), STDOUT_FILENO, &status) != OK) return std::nullopt;
  TerminalModes modes;
  if (!capability("cup").empty() && tigetflag(const_cast<char*>("hc")) <= 0) {
    modes.on = capability("smcup") + capability("civis") + capability("rmam") + capability("smkx") +
               kReportModifiedKeys + capability("BE") + capability("sgr0") + capability("clear");
    modes.off = capability("sgr0") + capability("BD") + kPlainKeys + capability("rmkx") +
                capability("smam") + capability("cnorm") + capability("rmcup");
  }
  const bool addressable = !modes.on.empty();
  del_curterm(cur_term);
  if (!addressable) return std::nullopt;
  return modes;
}

}  // namespace platform
