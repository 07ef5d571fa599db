// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/messages.h"

#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "runtime/file_system.h"

namespace batch {

namespace {

// One write request per line, so lines from jobs running side by side
// never mix within a line.
void write_line(const std::string& line) {
  runtime::write_all(STDERR_FILENO, line.data(), line.size());
}

bool wipe_first = false;

// The length of the well-formed UTF-8 sequence that starts at `at`, or 0
// when there is none: a stray continuation byte, a sequence cut short, an
// overlong form, a surrogate or a code point above U+10FFFF.
size_t utf8_length(std::string_view s, size_t at, uint32_t& code_point) {
  const auto lead = static_cast<uint8_t>(s[at]);
  size_t length = 0;
  uint32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1Fu;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0Fu;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07u;
    least = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(s[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code_point = code_point << 6 | (next & 0x3Fu);
  }
  if (code_point < least || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// One character of a name: how many bytes it takes, and whether it is
// written as an escape (a control character of C0, DEL or C1, or a byte
// that starts no well-formed character).
struct NameCharacter {
  size_t length = 1;
  bool escaped = false;
};

NameCharacter character_at(std::string_view s, size_t at) {
  const auto byte = static_cast<uint8_t>(s[at]);
  if (byte < 0x80) return {1, byte < 0x20 || byte == 0x7F};
  uint32_t code_point = 0;
  size_t length = utf8_length(s, at, code_point);
  if (length == 0) return {1, true};
  return {length, code_point >= 0x80 && code_point <= 0x9F};
}

// The escape of one byte inside $'...': the shell's own letter where it
// has one, three octal digits otherwise.
void append_escape(std::string& out, uint8_t byte) {
  constexpr const char* kLetters = "abtnvfr";  // bytes 7 to 13
  out += '\\';
  if (byte >= 7 && byte <= 13) {
    out += kLetters[byte - 7];
    return;
  }
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string quoted_name(std::string_view name) {
  bool plain = true;
  for (size_t at = 0; at < name.size() && plain;) {
    NameCharacter c = character_at(name, at);
    plain = !c.escaped;
    at += c.length;
  }
  if (plain) return std::string(name);

  // Single quotes around the whole; escapes in $'...' runs between them,
  // and a single quote of the name as '\''.
  std::string out = "'";
  bool in_escapes = false;
  for (size_t at = 0; at < name.size();) {
    NameCharacter c = character_at(name, at);
    if (c.escaped) {
      if (!in_escapes) out += "'$'";
      in_escapes = true;
      for (size_t i = 0; i < c.length; ++i) append_escape(out, static_cast<uint8_t>(name[at + i]));
    } else if (name[at] == '\'') {
      out += "'\\''";
      in_escapes = false;
    } else {
      if (in_escapes) out += "''";
      in_escapes = false;
      out.append(name.substr(at, c.length));
    }
    at += c.length;
  }
  out += '\'';
  return out;
}

std::string shown_file_name(std::string_view name) {
  return name == "-" ? "standard input" : quoted_name(name);
}

bool reader_gone(int err) {
  return err == EPIPE;
}

void end_as_reader_gone() {
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  ::pthread_sigmask(SIG_UNBLOCK, &pipe_only, nullptr);
  ::raise(SIGPIPE);
  ::_exit(128 + SIGPIPE);
}

void wipe_line_before_messages(bool wipe) {
  wipe_first = wipe;
}

void say_error(std::string_view subject, std::string_view message) {
  std::string line = wipe_first ? "\r\x1b[K" : "";
  line += kProgramName;
  line += ": ";
  if (!subject.empty()) {
    line += shown_file_name(subject);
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

bool standard_output_flushed() {
  errno = 0;
  std::cout.flush();
  bool written = !std::cout.fail() && std::fflush(stdout) == 0 && !std::ferror(stdout);
  int err = errno != 0 ? errno : EIO;
  if (!written && reader_gone(err)) end_as_reader_gone();
  if (!written) say_error("standard output", system_message(err));
  return written;
}

}  // namespace batch
