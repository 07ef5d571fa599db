// SPDX-License-Identifier: GPL-2.0-or-later
// varnoke-batch: enciphers and deciphers files from the command line.
#include "batch/batch.h"
#include "runtime/secrets.h"

int main(int argc, char** argv) {
  runtime::keep_out_of_core_files();
  return batch::run_batch(argc, argv);
}
