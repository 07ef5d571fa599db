// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/messages.h"

#include <unistd.h>

#include <cstring>

#include "runtime/file_system.h"

namespace batch {

namespace {

// One write request per line, so lines from jobs running side by side
// never mix within a line.
void write_line(const std::string& line) {
  runtime::write_all(STDERR_FILENO, line.data(), line.size());
}

bool wipe_first = false;

}  // namespace

void wipe_line_before_messages(bool wipe) {
  wipe_first = wipe;
}

void say_error(std::string_view subject, std::string_view message) {
  std::string line = wipe_first ? "\r\x1b[K" : "";
  line += kProgramName;
  line += ": ";
  if (!subject.empty()) {
    line += subject;
    line += ": ";
  }
  line += message;
  line += '\n';
  write_line(line);
}

void say_warning(std::string_view message) {
  say_error("warning", message);
}

void say_line(std::string_view line) {
  write_line(std::string(line) + '\n');
}

std::string system_message(int err) {
  return std::strerror(err);
}

}  // namespace batch
