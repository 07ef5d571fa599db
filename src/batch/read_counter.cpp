// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/read_counter.h"

#include <sys/mman.h>

#include <chrono>
#include <new>
#include <thread>

#include "runtime/file_system.h"

namespace batch {

ReadCounter make_read_counter() {
  // An anonymous shared page survives fork, so a job process forked after this writes the very
  // atomic the run reads; on failure the counter stays null.
  void* page = ::mmap(nullptr, sizeof(std::atomic<int64_t>), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return {};
  return {new (page) std::atomic<int64_t>(0)};
}

void start_counting_reads(ReadCounter counter) {
  if (!counter.bytes) return;
  // The detached thread runs until the process ends; relaxed order suffices because only the
  // latest count is read.
  std::thread([bytes = counter.bytes] {
    for (;;) {
      bytes->store(runtime::fs_bytes_read(), std::memory_order_relaxed);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }).detach();
}

int64_t bytes_read(const ReadCounter& counter) {
  return counter.bytes ? counter.bytes->load(std::memory_order_relaxed) : 0;
}

void free_read_counter(ReadCounter& counter) {
  // Nulled after unmapping, so a second free does nothing.
  if (counter.bytes) ::munmap(counter.bytes, sizeof(std::atomic<int64_t>));
  counter.bytes = nullptr;
}

}  // namespace batch
