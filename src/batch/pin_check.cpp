// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/pin_check.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "batch/messages.h"

namespace batch {

namespace {

// Up to `count` bytes from the start, without moving the file's offset;
// -1 when refused.
ssize_t read_start(int fd, uint8_t* data, size_t count) {
  // pread at offset `got` leaves the descriptor's own offset untouched, and a short read just goes
  // on from where it stopped. For example, a 10-byte file asked for 65536 bytes reads 10, then
  // gets 0 (end of file) and returns 10.
  size_t got = 0;
  while (got < count) {
    ssize_t n = ::pread(fd, data + got, count - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

PinCheck check_pin(const FileJob& job, const cipher::CipherState& state) {
  std::vector<uint8_t> block(kPinCheckBytes);
  ssize_t n = read_start(job.source_fd, block.data(), block.size());
  // A refused read (-1) is passed on as an empty block, so check_fit judges it as no text instead
  // of failing here.
  return check_pin_block(state, {block.data(), n < 0 ? 0 : static_cast<size_t>(n)});
}

PinCheck check_pin_block(const cipher::CipherState& state, std::span<const uint8_t> block) {
  return cipher::check_fit(state, block);
}

std::string misfit_message(const cipher::FitCount& count) {
  // With 41 bad of 88 pairs and no bad letters this gives "the PIN does not fit this file (41 of
  // 88 code pairs name no character)".
  std::string m = "the PIN does not fit this file (" + std::to_string(count.bad_pairs) + " of " +
                  std::to_string(count.pairs) + " code pairs name no character";
  if (count.bad_letters > 0) {
    m += ", " + std::to_string(count.bad_letters) + " of " + std::to_string(count.letters) +
         " letters are in no code";
  }
  return m + ")";
}

std::string damaged_message(const cipher::FitCount& count) {
  // The singular is chosen only for exactly one character; 0 or 2 and more take the plural.
  int64_t n = cipher::damaged_characters(count);
  return std::to_string(n) + (n == 1 ? " character looks" : " characters look") +
         " damaged; deciphered all the same";
}

namespace {

bool fits_or_allowed(const std::string& name, const PinCheck& check, bool enforce, bool quiet) {
  // A fitting PIN and a block too short to judge both let the job go on; only the damage count is
  // said, and only when not quiet.
  if (check.fit == cipher::Fit::Fits || check.fit == cipher::Fit::TooLittleText) {
    if (cipher::damaged_characters(check.count) > 0 && !quiet) {
      say_error(name, damaged_message(check.count));
    }
    return true;
  }
  // Any verdict other than these three passes without a message.
  if (check.fit != cipher::Fit::DoesNotFit) return true;
  // With enforcement the misfit stops the job as an error; without it the same text becomes a
  // warning and the job goes on.
  if (enforce) {
    say_error(name, misfit_message(check.count));
    return false;
  }
  say_warning(shown_file_name(name) + ": " + misfit_message(check.count));
  return true;
}

}  // namespace

bool pin_fits_or_allowed(const FileJob& job, const cipher::CipherState& state, bool enforce,
                         bool quiet) {
  return fits_or_allowed(job.name, check_pin(job, state), enforce, quiet);
}

bool pin_fits_or_allowed(const std::string& name, const cipher::CipherState& state,
                         std::span<const uint8_t> block, bool enforce, bool quiet) {
  return fits_or_allowed(name, check_pin_block(state, block), enforce, quiet);
}

void warn_when_pin_cannot_be_judged(Command command, const cipher::CipherState& state) {
  // Only deciphering is judged, so only decrypt warns about a key the fit cannot be told for.
  if (command == Command::Decrypt && !cipher::fit_can_be_judged(state.active_key)) {
    say_warning(
        "this PIN gives a key that loses letters; whether it fits a file cannot be told, "
        "so no file is checked");
  }
}

}  // namespace batch
