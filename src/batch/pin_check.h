// SPDX-License-Identifier: GPL-2.0-or-later
// Before a decipher writes anything: does the PIN fit the file? The rule
// is counted on the file's first block, which is enough to be sure.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "batch/command_line.h"
#include "batch/job_files.h"
#include "cipher/cipher_state.h"
#include "cipher/pin_fit.h"

namespace batch {

// Bytes read from the start of a file to judge the PIN on.
inline constexpr size_t kPinCheckBytes = 64 * 1024;

// The first block of the job's file, counted under the state's key, and
// the verdict. A block that cannot be read is judged as no text: the
// passes then say what is wrong with the file.
using PinCheck = cipher::FitCheck;
PinCheck check_pin(const FileJob& job, const cipher::CipherState& state);
// The same on a first block already read (at most kPinCheckBytes).
PinCheck check_pin_block(const cipher::CipherState& state, std::span<const uint8_t> block);

// "the PIN does not fit this file (41 of 88 code pairs name no character)".
std::string misfit_message(const cipher::FitCount& count);

// "1 character looks damaged; deciphered all the same".
std::string damaged_message(const cipher::FitCount& count);

// True when the job may go on: the PIN fits (said when the first block
// looks damaged, unless `quiet`), or `enforce` is off (then the misfit is
// said as a warning). Says why otherwise.
bool pin_fits_or_allowed(const FileJob& job, const cipher::CipherState& state, bool enforce,
                         bool quiet);
// The same for the job named `name` whose first block is `block`.
bool pin_fits_or_allowed(const std::string& name, const cipher::CipherState& state,
                         std::span<const uint8_t> block, bool enforce, bool quiet);

// Deciphering under a key that loses letters cannot be judged: said once.
void warn_when_pin_cannot_be_judged(Command command, const cipher::CipherState& state);

}  // namespace batch
