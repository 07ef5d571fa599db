// SPDX-License-Identifier: GPL-2.0-or-later
// Steps that several end-to-end tests take in any front-end: opening a
// report, and a job on a file big enough to be caught under way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/session.h"
#include "support/sanitizers.h"

namespace e2e {

// Types a PIN and waits for the file prompt.
void enter_pin(Session& s, const std::string& pin);
void enter_file(Session& s, const std::string& name);

// Reaches the unhandled-error report (a negative alphabet index) from the
// PIN prompt and returns the box, nullopt when none came.
std::optional<ShownBox> open_report(Session& s);

// Text that the code pass writes unchanged (lowercase letters without the
// escape letters, spaces, line feeds), so the complete E1_ of big.txt is
// big.txt itself.
extern const std::string kPlainText;

// Jobs take milliseconds per megabyte, so big.txt is made long by a hole:
// zero bytes (which the code pass also keeps) that take no room on disk and
// bound what a job that was not stopped writes. A sanitizer's build works
// several times slower, so there a file an eighth as long keeps the job
// going as long, and a job that runs to its end costs an eighth.
constexpr uintmax_t kBigBytes = (testsupport::kUnderAddressSanitizer ? 32u : 256u) << 20;

// The file to start a session with: the start of big.txt.
std::vector<FileToWrite> big_file();

// Makes big.txt kBigBytes long, enciphers it with PIN 1234 and returns once
// the job has written the first bytes of its E1_ file, whose path it
// returns.
std::filesystem::path start_big_job(Session& s);

}  // namespace e2e
