// SPDX-License-Identifier: GPL-2.0-or-later
// varnoke-batch find-pin FILE...: for each file, the PINs under which its
// first block deciphers cleanly, best first.
#pragma once

#include <string>

#include "batch/command_line.h"
#include "cipher/pin_search.h"

namespace batch {

// Bytes of each file the search reads, from its start.
inline constexpr size_t kFindPinBytes = 64 * 1024;

// The lines shown for each file at most; more are summed up in one line.
inline constexpr size_t kFindPinLines = 10;

// The line after the list when the first PIN's text does not read
// clearly better than the second's.
inline constexpr const char* kCannotTell =
    "  too little text to be sure: the first line is only the likeliest";

// Lists the PINs of every file on standard output. 0 when a PIN that fits
// was found for every file, 1 otherwise.
int run_find_pin(const BatchOptions& options);

// One candidate's line: its PINs, the share of clean pairs and the first 40
// characters of its result, control characters and the like escaped.
std::string candidate_line(const cipher::PinCandidate& candidate);

// `text` with every byte that is not printable ASCII, and " and \, written
// as an escape (\r, \n, \t, \xNN).
std::string shown_safely(std::string_view text);

}  // namespace batch
