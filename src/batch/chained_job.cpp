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
#include <memory>
#include <mutex>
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

// Files bigger than this are written by a thread of their own.
constexpr int64_t kWriterThreadFrom = 4 * kReadBlockBytes;

// The result's writes, on a thread of their own for a big file, so that the
// kernel's copy of one block into the file (about a third of the job)
// overlaps reading and enciphering the next. Two output buffers take turns:
// the chain fills one while the other is written. A refused write is kept
// and the chain stops at its next block; the thread is joined before the
// job returns, so the passes never meet a write of the chain's.
struct ResultWriter {
  int fd = -1;
  std::array<Buffer, 2> outputs;
  size_t next = 0;  // the buffer the chain fills next
  // Under `lock`:
  std::array<size_t, 2> waiting{};  // bytes of each buffer still to be written
  std::array<bool, 2> full{};
  bool ending = false;
  bool refused = false;
  std::mutex lock;
  std::condition_variable changed;
  std::thread thread;  // none: the chain's thread writes each buffer itself

  ResultWriter() = default;
  ResultWriter(const ResultWriter&) = delete;
  ResultWriter& operator=(const ResultWriter&) = delete;
  ~ResultWriter() {
    if (!thread.joinable()) return;
    {
      std::lock_guard guard(lock);
      ending = true;
    }
    changed.notify_all();
    thread.join();
  }
};

bool write_whole(int fd, const uint8_t* data, size_t size) {
  return runtime::write_all(fd, data, size) == size;
}

// The writing thread: each buffer in turn as it fills, until the chain ends.
void write_buffers(ResultWriter& w) {
  std::unique_lock guard(w.lock);
  for (size_t at = 0;; at ^= 1) {
    w.changed.wait(guard, [&] { return w.full[at] || w.ending; });
    if (!w.full[at]) return;
    const size_t size = w.waiting[at];
    const bool refused = w.refused;
    guard.unlock();
    const bool wrote = refused || write_whole(w.fd, w.outputs[at].bytes.get(), size);
    guard.lock();
    w.refused = w.refused || !wrote;
    w.full[at] = false;
    w.changed.notify_all();
  }
}

// Ready for `fd`, with buffers of `size`; a thread of its own when asked
// and the system gives one.
void start_writer(ResultWriter& w, int fd, size_t size, bool threaded) {
  w.fd = fd;
  w.outputs[0] = buffer_of(size);
  if (!threaded) return;
  w.outputs[1] = buffer_of(size);
  try {
    w.thread = std::thread(write_buffers, std::ref(w));
  } catch (const std::system_error&) {
    // Written on the chain's thread instead.
  }
}

// The buffer to fill next, once it is free; nullptr after a refused write.
uint8_t* free_buffer(ResultWriter& w) {
  if (!w.thread.joinable()) return w.outputs[0].bytes.get();
  std::unique_lock guard(w.lock);
  w.changed.wait(guard, [&] { return !w.full[w.next] || w.refused; });
  return w.refused ? nullptr : w.outputs[w.next].bytes.get();
}

// Hands over the `size` bytes put in the buffer free_buffer gave; false
// when a write was refused.
bool hand_over(ResultWriter& w, size_t size) {
  if (!w.thread.joinable()) return write_whole(w.fd, w.outputs[0].bytes.get(), size);
  {
    std::lock_guard guard(w.lock);
    w.waiting[w.next] = size;
    w.full[w.next] = true;
  }
  w.changed.notify_all();
  w.next ^= 1;
  return true;
}

// Waits for every buffer handed over to be written; false when a write
// was refused.
bool finish_writes(ResultWriter& w) {
  if (!w.thread.joinable()) return true;
  std::unique_lock guard(w.lock);
  w.changed.wait(guard, [&] { return (!w.full[0] && !w.full[1]) || w.refused; });
  return !w.refused;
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

}  // namespace

int32_t cipher_mode_of(Command command) {
  return command == Command::Encrypt ? cipher::kEncipher : cipher::kDecipher;
}

ChainOutcome run_chained_job(const cipher::CipherState& state, Command command, int source_fd,
                             int result_fd, LeftOut& left_out) {
  if (!cipher::byte_runs_enabled || !start_empty(result_fd)) return ChainOutcome::LeftToPasses;
  // Only a hint for read-ahead: refused, the job is the same.
  (void)::posix_fadvise(source_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  cipher::ChainedPasses passes = cipher::chained_passes(state, cipher_mode_of(command));
  int64_t file_bytes = 0;
  Buffer block = buffer_of(block_bytes_for(source_fd, file_bytes));
  ResultWriter writer;
  start_writer(writer, result_fd, cipher::chain_room_bytes(passes, block.size),
               file_bytes >= kWriterThreadFrom);
  const std::atomic<bool>& abandoned = runtime::current_job().abandoned;
  left_out = LeftOut{};
  int64_t position = 0;
  for (;;) {
    // Stopped from outside: the passes run out at once, writing nothing.
    if (abandoned.load(std::memory_order_relaxed)) return ChainOutcome::LeftToPasses;
    size_t n = 0;
    if (runtime::fs_read(source_fd, position, block.bytes.get(), block.size, n) != 0) {
      return ChainOutcome::LeftToPasses;
    }
    if (n == 0) return finish_writes(writer) ? ChainOutcome::Done : ChainOutcome::LeftToPasses;
    uint8_t* output = free_buffer(writer);
    size_t written = 0;
    const int64_t left_before = passes.left_out;
    // The passes empty the result again when they take over.
    if (output == nullptr ||
        cipher::chain_block(passes, {block.bytes.get(), n}, output, written) != n ||
        !hand_over(writer, written)) {
      return ChainOutcome::LeftToPasses;
    }
    const int64_t lost = passes.left_out - left_before;
    position += static_cast<int64_t>(n);
    if (lost == 0) continue;
    if (left_out.count == 0) {
      if (!count_from_start(source_fd, position, passes.first, block, left_out)) {
        return ChainOutcome::LeftToPasses;
      }
    } else {
      left_out.count += lost;
    }
  }
}

}  // namespace batch
