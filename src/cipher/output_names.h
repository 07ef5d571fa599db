// Names of the files a job writes beside the file it reads.
#pragma once

#include "runtime/text.h"

namespace cipher {

using runtime::Text;

// The prefix ("E1_", "E2_", "D1_", "D2_") goes in front of the file's own
// name, after the last '/', so the file lands in the same directory as the
// one typed: docs/notes.txt gives docs/E1_notes.txt.
Text output_name(const Text& file_name, const Text& prefix);

}  // namespace cipher
