// SPDX-License-Identifier: GPL-2.0-or-later
// The program's own logic: title screen, PIN and file prompts, jobs.
#pragma once

#include "cipher/cipher_state.h"
#include "runtime/text.h"

namespace dialogue {

// Everything the logic owns for the life of the run, handed to the loop so
// that a test can drive a dialogue of its own.
struct Dialogue {
  cipher::CipherState state;
  runtime::Text file_name;  // kept until the next file prompt
};

// The title screen, then the loop of PIN prompt, file prompt and job over
// `d`; it ends only through end_program or a stop.
[[noreturn]] void run_dialogue(Dialogue& d);

// What the logic thread runs: the dialogue over a record of its own.
[[noreturn]] void run_program();

}  // namespace dialogue
