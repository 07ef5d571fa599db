// varnoke-batch: enciphers and deciphers files from the command line.
#include "batch/batch.h"

int main(int argc, char** argv) {
  return batch::run_batch(argc, argv);
}
