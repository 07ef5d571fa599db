/* SPDX-License-Identifier: GPL-2.0-or-later */
/* The least a program that must look at every byte can take with read and
 * write: standard input copied to standard output unchanged, through one
 * buffer of BLOCK_BYTES (default 1 MiB) reused for every read. Its time
 * beside `cat > file` (which copies inside the kernel) is the floor for
 * varnoke-batch's big-file figure.
 *
 *   copy_floor [BLOCK_BYTES] < in > out */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
  size_t block = argc > 1 ? strtoul(argv[1], NULL, 10) : (size_t)1 << 20;
  char* buffer = block > 0 ? malloc(block) : NULL;
  if (buffer == NULL) {
    fprintf(stderr, "copy_floor: no buffer of %zu bytes\n", block);
    return 2;
  }
  for (;;) {
    ssize_t n = read(0, buffer, block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      perror("copy_floor: read");
      return 1;
    }
    if (n == 0) break;
    for (ssize_t put = 0; put < n;) {
      ssize_t w = write(1, buffer + put, (size_t)(n - put));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        perror("copy_floor: write");
        return 1;
      }
      put += w;
    }
  }
  free(buffer);
  return 0;
}
