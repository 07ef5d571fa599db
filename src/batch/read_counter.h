// SPDX-License-Identifier: GPL-2.0-or-later
// How many bytes a job's process has read, as the job itself tells it. The
// jobs, like every process of ours, are not dumpable, so their /proc files
// are closed to the run that started them (and to themselves) unless it
// runs as root; a job copies its own count of the bytes its reads brought
// in into memory the run shares with it.
#pragma once

#include <atomic>
#include <cstdint>

namespace batch {

struct ReadCounter {
  std::atomic<int64_t>* bytes = nullptr;  // shared with the job; null: none to be had
};

// In the run, before the job's process starts.
ReadCounter make_read_counter();
// In the job's process: a thread copies its count of bytes read into the
// counter every 100 ms, until the process ends.
void start_counting_reads(ReadCounter counter);
// In the run: what the job has told so far (0 without a counter).
int64_t bytes_read(const ReadCounter& counter);
void free_read_counter(ReadCounter& counter);

}  // namespace batch
