// SPDX-License-Identifier: GPL-2.0-or-later
// Keeping the PIN where it belongs: out of core files, out of other
// processes' reach, and out of memory once the key is cut.
#pragma once

#include <string>

namespace runtime {

// No core file at all (the limit is 0) and no dump or trace of this process
// by other processes of the same user: a core would hold the typed PIN and
// the key. First thing in every program's main.
void keep_out_of_core_files();

// Overwrites every byte the string's buffer holds, in a way the compiler
// may not leave out, then empties it.
void wipe(std::string& secret);

}  // namespace runtime
