// SPDX-License-Identifier: GPL-2.0-or-later
// Names of the files a job writes beside the file it reads.
#pragma once

#include "runtime/streams.h"
#include "runtime/text.h"

namespace cipher {

using runtime::Text;

// The prefix ("E1_", "E2_", "D1_", "D2_") goes in front of the file's own
// name, after the last '/', so the file lands in the same directory as the
// one typed: docs/notes.txt gives docs/E1_notes.txt.
Text output_name(const Text& file_name, const Text& prefix);

// The file's own name: what follows the last '/' of the typed name.
Text own_name(const Text& file_name);

inline constexpr const char* kCodePrefix = "E1_";             // enciphering, intermediate
inline constexpr const char* kEncipheredPrefix = "E2_";       // enciphering, result
inline constexpr const char* kSubstitutedBackPrefix = "D1_";  // deciphering, intermediate
inline constexpr const char* kDecipheredPrefix = "D2_";       // deciphering, result

// The three files of a job: the first pass reads `source` and writes
// `middle`, the second reads `middle` and writes `result`. Each is a name,
// or a descriptor its job was handed with the name it goes by.
struct JobFiles {
  runtime::JobFile source;
  runtime::JobFile middle;
  runtime::JobFile result;
};

// The window's files: E1_/E2_ (or D1_/D2_) beside the file read.
JobFiles encipher_files(const Text& file_name);
JobFiles decipher_files(const Text& file_name);

}  // namespace cipher
