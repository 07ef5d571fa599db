// SPDX-License-Identifier: GPL-2.0-or-later
// The line a finished job shows on row 20, as two items of screen text.
#pragma once

#include "runtime/text.h"

namespace dialogue {

using runtime::Text;

// The announcement, the folder part and the prefix go together as the
// first item; the file's own name is the second, so a name too long for the
// row moves down alone and a typed path still names the real output.
struct DoneText {
  Text first;   // "Encryption Done -> " + folder part + "E2_"
  Text second;  // the file's own name
};

DoneText done_text(const Text& announcement, const Text& file_name, const Text& prefix);

}  // namespace dialogue
