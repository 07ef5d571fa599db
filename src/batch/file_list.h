// SPDX-License-Identifier: GPL-2.0-or-later
// The files of a run, settled before any PIN is asked: each FILE given is
// looked at (one that is missing, cannot be read, is a folder without -r
// or is no regular file is said at once), and under -r each folder is
// walked. A walk never follows a symbolic link and takes, for encrypt,
// every file but the program's own outputs (unless --include-outputs),
// for decrypt and rekey only E2_ files.
#pragma once

#include <string>
#include <vector>

#include "batch/command_line.h"

namespace batch {

struct FileList {
  std::vector<std::string> files;  // to work on, in the order given, walks sorted by name
  int refused = 0;                 // said: they fail the run
};

// Takes the FILEs given from `options`, leaving none there.
FileList files_to_work_on(BatchOptions& options);

}  // namespace batch
