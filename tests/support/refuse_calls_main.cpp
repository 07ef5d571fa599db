// SPDX-License-Identifier: GPL-2.0-or-later
// refuse-calls WORDS PROGRAM [ARGS...]: runs PROGRAM with the calls WORDS
// names refused (see refused_calls.h). Exit 125 when it cannot.
#include <unistd.h>

#include <cstdio>

#include "support/refused_calls.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: refuse-calls tmpfile,rename-flags,... PROGRAM [ARGS...]\n");
    return 125;
  }
  unsigned flags = testsupport::refused_calls_from(argv[1]);
  if (flags == 0 || !testsupport::refuse_calls(flags)) {
    std::fprintf(stderr, "refuse-calls: cannot refuse %s here\n", argv[1]);
    return 125;
  }
  ::execv(argv[2], argv + 2);
  std::perror(argv[2]);
  return 127;
}
