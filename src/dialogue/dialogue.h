// SPDX-License-Identifier: GPL-2.0-or-later
// The program's own logic: title screen, PIN and file prompts, jobs.
#pragma once

#include "cipher/cipher_state.h"
#include "cipher/key_cut.h"
#include "runtime/text.h"

namespace dialogue {

// Everything the logic owns for the life of the run, handed to the loop so
// that a test can drive a dialogue of its own.
struct Dialogue {
  cipher::CipherState state;
  cipher::KeyCut key_cut;   // the PIN's key, taken again after "File missing!"
  runtime::Text file_name;  // kept until the next file prompt
};

// The key steps of the loop, statements and all, for the loop and for a
// test that must cut a key exactly as the dialogue does. cut_the_key reads
// the typed PIN (d.state.pin_text, wiped) into d.key_cut; take_the_key
// takes its mode and key into d.state and raises its report, which is
// shown at the key-cut line. The loop takes the key again after "File
// missing!".
void cut_the_key(Dialogue& d);
void take_the_key(Dialogue& d);

// The title screen, then the loop of PIN prompt, file prompt and job over
// `d`; it ends only through end_program or a stop.
[[noreturn]] void run_dialogue(Dialogue& d);

// What the logic thread runs: the dialogue over a record of its own.
[[noreturn]] void run_program();

}  // namespace dialogue
