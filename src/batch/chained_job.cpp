// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/chained_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

#include "cipher/chained_passes.h"
#include "runtime/file_system.h"
#include "runtime/job.h"

namespace batch {

namespace {

// Big enough that a big file costs few calls, small enough that the block
// and what the tables write for it stay in the processor's cache.
constexpr size_t kReadBlockBytes = 128 * 1024;
constexpr size_t kLeastBlockBytes = 4096;

struct Buffer {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
};

// Left unfilled: only what is read or written is ever touched, so a small
// file costs a few pages whatever the block size.
Buffer buffer_of(size_t size) {
  return {std::make_unique_for_overwrite<uint8_t[]>(size), size};
}

// The size a block needs for `fd`: its whole file and one byte more (the
// read that finds the end), within the block sizes; `file_bytes` tells the
// file's size (0 when unknown).
size_t block_bytes_for(int fd, int64_t& file_bytes) {
  struct stat st {};
  file_bytes = 0;
  if (::fstat(fd, &st) != 0 || st.st_size < 0) return kReadBlockBytes;
  file_bytes = st.st_size;
  auto wanted = static_cast<uint64_t>(st.st_size) + 1;
  return static_cast<size_t>(std::clamp<uint64_t>(wanted, kLeastBlockBytes, kReadBlockBytes));
}

// Empties `fd` and puts its offset at the start. The file is truncated only
// when it holds something: on ext4 truncating a file to nothing, even an
// empty one, has its close write out and allocate everything written since,
// which would cost a big result a good share of the job's time.
bool start_empty(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (st.st_size != 0 && ::ftruncate(fd, 0) != 0) return false;
  return ::lseek(fd, 0, SEEK_SET) == 0;
}

bool write_whole(int fd, const uint8_t* data, size_t size) {
  return runtime::write_all(fd, data, size) == size;
}

// What enciphering left out of the file up to `through`, counted again from
// its start: the blocks before the first that left a byte out are not
// followed line by line as they go by. False when a read is refused.
bool count_from_start(int fd, int64_t through, const cipher::ByteMap& code, Buffer& block,
                      LeftOut& left) {
  left = LeftOut{};
  for (int64_t position = 0; position < through;) {
    size_t want = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(block.size), through - position));
    size_t n = 0;
    if (runtime::fs_read(fd, position, block.bytes.get(), want, n) != 0 || n == 0) return false;
    count_left_out(code, {block.bytes.get(), n}, left);
    position += static_cast<int64_t>(n);
  }
  return true;
}

// Files from this size on are worked by two threads, one per core.
constexpr int64_t kTwoWorkersFrom = 4 * kReadBlockBytes;

// A file's blocks worked by one or two threads. Worker w takes blocks w,
// w + workers, ...: each reads its block, works out its share and writes
// it when every block before it is written, so the writes (the kernel's
// copy into the file, about a third of the job) of one block overlap the
// reading and enciphering of the next. Enciphering, a block's share
// depends on nothing before it, so both threads encipher at once;
// deciphering carries the decode pass's pending code from block to block,
// so each block starts from a guess that is checked in order (see
// work_out). What the blocks leave out is counted in order, as they are
// written. The first block read short is the file's last. Anything the
// chain cannot finish (a byte it leaves to the statements, a refused read
// or write, the job abandoned) stops both; the job then belongs to the
// passes, which empty the result again.
struct BlockRun {
  cipher::ChainedPasses& passes;
  int source_fd = -1;
  int result_fd = -1;
  size_t block_bytes = 0;
  int64_t workers = 1;
  LeftOut& left_out;
  const std::atomic<bool>& abandoned;
  std::atomic<bool> stopping{false};  // also set under `lock`, for the waits
  // Under `lock`:
  int64_t worked = 0;   // blocks whose share is worked out, deciphering
  int64_t written = 0;  // blocks written
  int64_t last = std::numeric_limits<int64_t>::max();  // the file's last block
  std::mutex lock{};
  std::condition_variable changed{};
};

void stop(BlockRun& run) {
  {
    std::lock_guard guard(run.lock);
    run.stopping.store(true, std::memory_order_relaxed);
  }
  run.changed.notify_all();
}

// Waits until `count` (worked or written) reaches block `k`; false when the
// run stops or `k` lies past the file's last block.
bool wait_turn(BlockRun& run, const int64_t& count, int64_t k) {
  std::unique_lock guard(run.lock);
  run.changed.wait(guard, [&] {
    return count == k || run.stopping.load(std::memory_order_relaxed) || k > run.last;
  });
  return count == k && !run.stopping.load(std::memory_order_relaxed);
}

// Marks block `k` done in `count` and lets the next one go.
void end_turn(BlockRun& run, int64_t& count, int64_t k) {
  {
    std::lock_guard guard(run.lock);
    count = k + 1;
  }
  run.changed.notify_all();
}

// Bytes before a block that settle, in all but odd files, the decode
// pass's pending code at its start.
constexpr size_t kLookBackBytes = 64;

// Block `k`'s share of the chain into `output`; false when the chain does
// not take every byte. Enciphering, the bytes left out go to `lost`.
// Deciphering, the share is worked out from a pending code guessed from
// the bytes before the block while the block before is still being worked,
// then, in turn, checked against the code that block ended with, and
// worked out again from that one when they differ.
bool work_out(BlockRun& run, int64_t k, int64_t position, std::span<const uint8_t> input,
              uint8_t* output, size_t& written, int64_t& lost) {
  lost = 0;
  const cipher::ChainedPasses& passes = run.passes;
  if (cipher::blocks_stand_alone(passes)) {
    return cipher::encipher_block(passes, input, output, written, lost) == input.size();
  }
  // The first block starts with nothing pending. A lone worker has worked
  // the block before already: no guess, nothing worked twice.
  std::optional<int32_t> guess;
  if (k == 0) {
    guess = 0;
  } else if (run.workers > 1) {
    std::array<uint8_t, kLookBackBytes> tail{};
    const int64_t from = std::max<int64_t>(0, position - static_cast<int64_t>(tail.size()));
    size_t got = 0;
    if (runtime::fs_read(run.source_fd, from, tail.data(), static_cast<size_t>(position - from),
                         got) != 0) {
      return false;
    }
    guess = cipher::pending_guess(passes, {tail.data(), got});
  }
  int32_t pending = guess.value_or(0);
  size_t taken = 0;
  if (guess) {
    taken = cipher::chain_into_decode(passes.first, passes.decode, pending, input, output, written);
  }
  if (!wait_turn(run, run.worked, k)) return false;
  if (!guess || run.passes.pending != *guess) {
    pending = run.passes.pending;
    taken = cipher::chain_into_decode(passes.first, passes.decode, pending, input, output, written);
  }
  run.passes.pending = pending;
  end_turn(run, run.worked, k);
  return taken == input.size();
}

// Adds a block's `lost` bytes, the file read through `through`.
bool count_lost(BlockRun& run, int64_t lost, int64_t through, Buffer& block) {
  if (lost == 0) return true;
  if (run.left_out.count > 0) {
    run.left_out.count += lost;
    return true;
  }
  return count_from_start(run.source_fd, through, run.passes.first, block, run.left_out);
}

// A worker's block and the room for what the chain writes for it.
struct WorkerBuffers {
  Buffer input;
  Buffer output;
};

WorkerBuffers buffers_for(const BlockRun& run) {
  return {buffer_of(run.block_bytes),
          buffer_of(cipher::chain_room_bytes(run.passes, run.block_bytes))};
}

// One worker's blocks, from `first` on, until the file's end or a stop.
void work_blocks(BlockRun& run, int64_t first, WorkerBuffers& buffers) {
  Buffer& input = buffers.input;
  Buffer& output = buffers.output;
  for (int64_t k = first;; k += run.workers) {
    // Stopped from outside: the passes run out at once, writing nothing.
    if (run.stopping.load(std::memory_order_relaxed) ||
        run.abandoned.load(std::memory_order_relaxed)) {
      return stop(run);
    }
    const int64_t position = k * static_cast<int64_t>(run.block_bytes);
    size_t n = 0;
    if (runtime::fs_read(run.source_fd, position, input.bytes.get(), input.size, n) != 0) {
      return stop(run);
    }
    if (n < input.size) {
      {
        std::lock_guard guard(run.lock);
        run.last = std::min(run.last, k);
      }
      run.changed.notify_all();
    }
    size_t written = 0;
    int64_t lost = 0;
    if (!work_out(run, k, position, {input.bytes.get(), n}, output.bytes.get(), written, lost)) {
      // Past the last block there is nothing to do; anything else ends the run.
      std::lock_guard guard(run.lock);
      if (k <= run.last) run.stopping.store(true, std::memory_order_relaxed);
      run.changed.notify_all();
      return;
    }
    if (!wait_turn(run, run.written, k)) return;
    if (!write_whole(run.result_fd, output.bytes.get(), written) ||
        !count_lost(run, lost, position + static_cast<int64_t>(n), input)) {
      return stop(run);
    }
    end_turn(run, run.written, k);
    if (n < input.size) return;
  }
}

}  // namespace

int32_t cipher_mode_of(Command command) {
  return command == Command::Encrypt ? cipher::kEncipher : cipher::kDecipher;
}

ChainOutcome run_chained_job(const cipher::CipherState& state, Command command, int source_fd,
                             int result_fd, LeftOut& left_out, const cipher::ChainedPasses* built) {
  if (!cipher::byte_runs_enabled || !start_empty(result_fd)) return ChainOutcome::LeftToPasses;
  const int32_t mode = cipher_mode_of(command);
  // Building the tables costs a small file more than its enciphering.
  cipher::ChainedPasses passes =
      built != nullptr && built->mode == mode ? *built : cipher::chained_passes(state, mode);
  int64_t file_bytes = 0;
  const size_t block_bytes = block_bytes_for(source_fd, file_bytes);
  // Only a hint for read-ahead, for files of more than one read: refused,
  // the job is the same.
  if (file_bytes >= static_cast<int64_t>(block_bytes)) {
    (void)::posix_fadvise(source_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  left_out = LeftOut{};
  BlockRun run{
      passes, source_fd, result_fd, block_bytes, 1, left_out, runtime::current_job().abandoned};
  // Every buffer is had before a thread starts, so a refused allocation
  // leaves none running.
  std::array<WorkerBuffers, 2> buffers;
  buffers[0] = buffers_for(run);
  std::thread second;
  if (file_bytes >= kTwoWorkersFrom) {
    buffers[1] = buffers_for(run);
    run.workers = 2;
    try {
      second = std::thread(work_blocks, std::ref(run), 1, std::ref(buffers[1]));
    } catch (const std::system_error&) {
      run.workers = 1;  // every block on this thread instead
    }
  }
  work_blocks(run, 0, buffers[0]);
  if (second.joinable()) second.join();
  // Every block through the last is written (none is past the maximum).
  const bool whole = !run.stopping.load() && run.written > run.last;
  return whole ? ChainOutcome::Done : ChainOutcome::LeftToPasses;
}

}  // namespace batch
