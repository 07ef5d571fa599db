// SPDX-License-Identifier: GPL-2.0-or-later
// The names varnoke-batch writes beside a file: the result alone by
// default (E2_ when enciphering; deciphering gives an E2_ file its own name
// back), or the window's names, intermediate file included, when asked.
#pragma once

#include <string>

#include "batch/command_line.h"

namespace batch {

struct OutputNames {
  std::string middle;      // the intermediate file; empty: none is kept
  std::string result;      // never empty
  bool name_back = false;  // the result is the name the file had before enciphering
};

// The outputs of a job on the file whose own name (no folder) is
// `own_name`. Deciphering a name without the E2_ prefix gives D2_ + name.
OutputNames output_names(Command command, const std::string& own_name, bool all_outputs);

// Whether a file's own name is one enciphering gives its result.
bool named_as_enciphered(const std::string& own_name);

// Whether a FILE given by name is worked on: enciphering skips the
// program's own enciphered text and code (a run over *.txt done twice
// would encipher its outputs) unless --include-outputs; deciphering warns
// of a name that is not E2_ (unless quiet). Says why when skipped.
bool worth_working_on(const std::string& name, const BatchOptions& options);

// What follows the last '/' of a name.
std::string own_name_of(const std::string& name);

}  // namespace batch
