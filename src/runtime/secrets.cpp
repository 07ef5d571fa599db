// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/secrets.h"

#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace runtime {

void keep_out_of_core_files() {
  struct rlimit none {
    0, 0
  };
  ::setrlimit(RLIMIT_CORE, &none);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void wipe(std::string& secret) {
  // The whole buffer, not only the bytes in use: a shorter value written
  // over a longer one leaves the tail behind.
  secret.resize(secret.capacity());
  ::explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

void wipe_bytes(void* data, size_t size) {
  ::explicit_bzero(data, size);
}

}  // namespace runtime
