// SPDX-License-Identifier: GPL-2.0-or-later
// Runs rekey over the files of a command line, up to N at once: each file
// is replaced in one step by its new text, made through the output module
// as a nameless file with the old file's permission bits, or left exactly
// as it was.
#pragma once

#include "batch/command_line.h"
#include "cipher/cipher_state.h"

namespace batch {

// The exit status: 0 every file done, 1 some file failed.
int run_rekey(const BatchOptions& options, const cipher::CipherState& old_key,
              const cipher::CipherState& new_key);

}  // namespace batch
