// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/rekey_job.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "batch/left_out.h"
#include "batch/messages.h"
#include "batch/pin_check.h"
#include "runtime/file_system.h"

namespace batch {

namespace {

constexpr size_t kBlockBytes = 128 * 1024;
// The first block read is also the block the PIN is judged on, so no second read of the file is
// needed.
static_assert(kBlockBytes >= kPinCheckBytes, "the first block is the one the PIN is judged on");

// Buffers that held text: wiped before they go.
struct WipedBuffer {
  std::vector<uint8_t> bytes;
  explicit WipedBuffer(size_t size) : bytes(size) {}
  // The vector's whole length is zeroed before it is freed, because the buffers hold deciphered
  // text.
  ~WipedBuffer() { explicit_bzero(bytes.data(), bytes.size()); }
  WipedBuffer(const WipedBuffer&) = delete;
  WipedBuffer& operator=(const WipedBuffer&) = delete;
};

// Fills `block` from `position` as far as the file goes; false (errno in
// `err`) when a read is refused.
bool read_block(int fd, int64_t position, std::vector<uint8_t>& block, size_t& got, int& err) {
  // The block is filled until it is full or a read gives 0 bytes (end of file); got then tells how
  // much of it is valid.
  got = 0;
  while (got < block.size()) {
    size_t n = 0;
    err = runtime::fs_read(fd, position + static_cast<int64_t>(got), block.data() + got,
                           block.size() - got, n);
    if (err != 0) return false;
    if (n == 0) break;
    got += n;
  }
  return true;
}

bool refuse(const RekeyJob& job, const std::string& why) {
  // Each refusal adds "; left as it was" to its reason and returns false, so callers can simply
  // return its result.
  say_error(job.name, why + "; left as it was");
  return false;
}

// The fit is judged through the run-time's text operations, whose error
// state is the process's: one judgement at a time.
std::mutex judging;

bool old_pin_fits(const RekeyJob& job, std::span<const uint8_t> start) {
  // The lock is held for the whole judgement, because the shared error state is the process's.
  std::lock_guard<std::mutex> one_at_a_time(judging);
  return pin_fits_or_allowed(job.name, *job.old_key, start, job.pin_check, job.quiet);
}

}  // namespace

RekeyTables rekey_tables(const cipher::CipherState& old_key, const cipher::CipherState& new_key) {
  // The old key deciphers, the new key enciphers, and the new key's code map finds characters the
  // new PIN would lose.
  return {cipher::chained_passes(old_key, cipher::kDecipher),
          cipher::chained_passes(new_key, cipher::kEncipher), cipher::code_pass_map(new_key)};
}

bool rekey_file(const RekeyJob& job) {
  // Copies: the decode pass carries a pending code from block to block.
  cipher::ChainedPasses decipher = job.tables->decipher;
  cipher::ChainedPasses encipher = job.tables->encipher;
  const cipher::ByteMap& code = job.tables->code;
  WipedBuffer block(kBlockBytes);
  // The output buffers are sized by chain_room_bytes for the most a full block can grow to: the
  // text for a block, and the ciphertext for that text.
  WipedBuffer text(cipher::chain_room_bytes(decipher, kBlockBytes));
  WipedBuffer enciphered(cipher::chain_room_bytes(encipher, text.bytes.size()));
  LeftOut left_out;
  int64_t position = 0;
  for (;;) {
    size_t got = 0;
    int err = 0;
    if (!read_block(job.source_fd, position, block.bytes, got, err)) {
      return refuse(job, system_message(err));
    }
    // Judged once, at position 0, on at most kPinCheckBytes bytes; an empty file is judged too, on
    // an empty block, before it is found finished.
    if (position == 0 && !old_pin_fits(job, {block.bytes.data(), std::min(got, kPinCheckBytes)})) {
      return false;
    }
    // Only a read of 0 bytes ends the job; a short last block is handled first, and the next loop
    // then reads nothing.
    if (got == 0) return true;
    position += static_cast<int64_t>(got);
    size_t text_bytes = 0;
    // chain_block returns the bytes it took; fewer than got means it stopped at a byte it does not
    // take.
    if (cipher::chain_block(decipher, {block.bytes.data(), got}, text.bytes.data(), text_bytes) !=
        got) {
      return refuse(job, "holds a byte that only decrypt and encrypt take (a byte 26)");
    }
    count_left_out(code, {text.bytes.data(), text_bytes}, left_out);
    // One character the new PIN cannot encode refuses the whole job, with the count the message
    // gives.
    if (left_out.count > 0) {
      return refuse(job, "deciphered, it holds characters the new PIN would lose (" +
                             left_out_message(left_out) + ")");
    }
    size_t out_bytes = 0;
    if (cipher::chain_block(encipher, {text.bytes.data(), text_bytes}, enciphered.bytes.data(),
                            out_bytes) != text_bytes) {
      return refuse(job, "holds a character that only decrypt and encrypt take");
    }
    if (runtime::write_all(job.out_fd, enciphered.bytes.data(), out_bytes) != out_bytes) {
      // When a short write leaves errno at 0, EIO is reported instead.
      return refuse(job, system_message(errno != 0 ? errno : EIO));
    }
  }
}

}  // namespace batch
