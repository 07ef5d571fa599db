// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/chained_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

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
// read that finds the end), within the block sizes.
size_t block_bytes_for(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0) return kReadBlockBytes;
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
  Buffer block = buffer_of(block_bytes_for(source_fd));
  Buffer output = buffer_of(cipher::chain_room_bytes(passes, block.size));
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
    if (n == 0) return ChainOutcome::Done;
    size_t written = 0;
    int64_t went = 0;
    const int64_t left_before = passes.left_out;
    // The passes empty the result again when they take over.
    if (cipher::chain_block(passes, {block.bytes.get(), n}, output.bytes.get(), written) != n ||
        runtime::fs_write(result_fd, output.bytes.get(), written, went) != 0) {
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
