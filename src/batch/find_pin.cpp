// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/find_pin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "batch/messages.h"
#include "cipher/code_table.h"

namespace batch {

namespace {

constexpr size_t kShownCharacters = 40;

// The first `count` bytes of `fd` (fewer at its end); false when refused,
// errno telling why.
bool read_start(int fd, std::vector<uint8_t>& block, size_t count) {
  // The block is sized for `count` and then cut to what was read, so a 100-byte file asked for
  // 65536 bytes yields a 100-byte block, and an empty file yields an empty block and true.
  block.resize(count);
  size_t got = 0;
  while (got < count) {
    ssize_t n = ::read(fd, block.data() + got, count - got);
    // An interrupted read is retried, so a signal never counts as a refused read.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  block.resize(got);
  return true;
}

std::string four_digits(int pin) {
  char typed[8];
  // Pads to four digits, so PIN 7 is shown as 0007.
  std::snprintf(typed, sizeof typed, "%04d", pin);
  return typed;
}

// The list goes through the C stream's buffer (a short list is written
// once, at the end); the first refused write keeps its errno, taken at
// once, and nothing more is written.
struct Listing {
  int write_error = 0;
};

void write_out(Listing& listing, const std::string& line) {
  if (listing.write_error != 0) return;
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) {
    // fwrite need not set errno, so EIO is kept when errno is 0; a stored 0 would read as no
    // error.
    listing.write_error = errno != 0 ? errno : EIO;
  }
}

void flush_out(Listing& listing) {
  if (listing.write_error == 0 && std::fflush(stdout) != 0) {
    listing.write_error = errno != 0 ? errno : EIO;
  }
}

// The candidates of one file on standard output; false when none fits.
bool list_file(const cipher::PinSearch& search, const std::string& name, Listing& listing) {
  int fd = name == "-" ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  std::vector<uint8_t> block;
  if (fd < 0 || !read_start(fd, block, kFindPinBytes)) {
    say_error(name, system_message(errno));
    // The test skips both standard input, which is never closed, and the -1 of a failed open.
    if (fd > STDIN_FILENO) ::close(fd);
    return false;
  }
  if (fd != STDIN_FILENO) ::close(fd);
  std::vector<cipher::PinCandidate> found = cipher::find_pins(search, block);
  if (found.empty()) {
    write_out(listing, shown_file_name(name) + ": no PIN fits\n");
    return false;
  }
  write_out(listing, shown_file_name(name) + ":\n");
  // At most kFindPinLines candidates get a line; with 13 found, 10 are shown and the next line
  // says "... and 3 more keys".
  for (size_t i = 0; i < found.size() && i < kFindPinLines; ++i) {
    write_out(listing, "  " + candidate_line(found[i]) + "\n");
  }
  if (found.size() > kFindPinLines) {
    write_out(listing, "  ... and " + std::to_string(found.size() - kFindPinLines) +
                           " more keys (the file is short)\n");
  }
  if (!cipher::first_stands_out(found)) write_out(listing, std::string(kCannotTell) + "\n");
  return true;
}

}  // namespace

std::string shown_safely(std::string_view text) {
  std::string s;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '\r') {
      s += "\\r";
    } else if (c == '\n') {
      s += "\\n";
    } else if (c == '\t') {
      s += "\\t";
    } else if (c == '"' || c == '\\') {
      s += '\\';
      s += ch;
    } else if (c < 32 || c > 126) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      s += hex;
    } else {
      s += ch;
    }
  }
  return s;
}

std::string candidate_line(const cipher::PinCandidate& c) {
  std::string line = four_digits(c.pins.front());
  if (c.pins.size() > 1) {
    line += " (also";
    for (size_t i = 1; i < c.pins.size(); ++i) {
      // PINs {12, 345, 6789} give "0012 (also 0345, 6789)".
      line += (i == 1 ? " " : ", ") + four_digits(c.pins[i]);
    }
    line += ")";
  }
  char share[32];
  // A clean_share of 0.873 prints as "87.3% clean", right-aligned in five columns.
  std::snprintf(share, sizeof share, "  %5.1f%% clean  ", 100.0 * c.clean_share);
  line += share;
  // The text is cut to 40 bytes before escaping, so the quoted part can be longer than 40
  // characters once escapes are added.
  return line + "\"" + shown_safely(std::string_view(c.text).substr(0, kShownCharacters)) + "\"";
}

int run_find_pin(const BatchOptions& options) {
  cipher::CodeTable table;
  // The code table and search are built once and shared by every file of the run.
  cipher::build_code_table(table);
  const cipher::PinSearch search = cipher::pin_search(table);
  bool every_file_fits = true;
  Listing listing;
  for (const std::string& name : options.files) {
    if (listing.write_error != 0) break;  // nobody would see the rest
    // list_file comes first in the condition, so a file with no fitting PIN does not stop the
    // later files from being listed.
    every_file_fits = list_file(search, name, listing) && every_file_fits;
  }
  // The flush comes after the loop, so a write held in the buffer is still checked before the exit
  // code is chosen.
  flush_out(listing);
  if (reader_gone(listing.write_error)) end_as_reader_gone();
  if (listing.write_error != 0) {
    say_error("standard output", system_message(listing.write_error));
    return kExitSomeFailed;
  }
  return every_file_fits ? kExitDone : kExitSomeFailed;
}

}  // namespace batch
