#include "batch/chained_job.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "runtime/file_system.h"

namespace batch {

namespace {

constexpr size_t kReadBlockBytes = 128 * 1024;

// Reads up to `count` bytes; the bytes read, or -1 when refused.
ssize_t read_some(int fd, uint8_t* data, size_t count) {
  for (;;) {
    ssize_t n = ::read(fd, data, count);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool write_all(int fd, const uint8_t* data, size_t count) {
  while (count > 0) {
    ssize_t n = ::write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// Opened as the passes open them: the same locks, the same refusals and
// the result's permission bits from the file read.
bool open_files(const cipher::JobFiles& files, int& in, int& out) {
  in = out = -1;
  if (runtime::fs_open_input(files.source, in) != 0) return false;
  runtime::OutputRule rule;
  runtime::FileId id;
  if (!runtime::fs_identity(in, id, rule.permission_bits)) {
    runtime::fs_close(in);
    return false;
  }
  rule.inputs.push_back(id);
  if (runtime::fs_open_output(files.result, rule, out) != 0) {
    runtime::fs_close(in);
    return false;
  }
  return true;
}

}  // namespace

ChainedPasses chained_passes(const cipher::CipherState& state, Command command) {
  ChainedPasses passes;
  passes.command = command;
  if (command == Command::Encrypt) {
    passes.encipher =
        cipher::compose_maps(cipher::code_pass_map(state), cipher::substitution_map(state));
  } else {
    passes.inverse = cipher::inverse_substitution_map(state);
    passes.decode = cipher::decode_map(state);
  }
  return passes;
}

size_t chain_room_bytes(const ChainedPasses& passes, size_t input_bytes) {
  // One entry per byte read, or one per byte of the first pass's entry.
  size_t per_byte = passes.command == Command::Encrypt ? cipher::kEntryBytes
                                                       : cipher::kEntryBytes * cipher::kEntryBytes;
  return input_bytes * per_byte;
}

bool chain_block(ChainedPasses& passes, std::span<const uint8_t> input, uint8_t* output,
                 size_t& written) {
  size_t taken = passes.command == Command::Encrypt
                     ? cipher::map_bytes(passes.encipher, input, output, written)
                     : cipher::chain_into_decode(passes.inverse, passes.decode, passes.pending,
                                                 input, output, written);
  return taken == input.size();
}

ChainOutcome run_chained_job(const cipher::CipherState& state, Command command,
                             const cipher::JobFiles& files) {
  if (!cipher::byte_runs_enabled) return ChainOutcome::LeftToPasses;
  ChainedPasses passes = chained_passes(state, command);
  int in = -1;
  int out = -1;
  if (!open_files(files, in, out)) return ChainOutcome::LeftToPasses;
  std::vector<uint8_t> block(kReadBlockBytes);
  std::vector<uint8_t> output(chain_room_bytes(passes, kReadBlockBytes));
  bool complete = false;
  for (;;) {
    ssize_t n = read_some(in, block.data(), block.size());
    if (n < 0) break;
    if (n == 0) {
      complete = true;
      break;
    }
    size_t written = 0;
    if (!chain_block(passes, {block.data(), static_cast<size_t>(n)}, output.data(), written) ||
        !write_all(out, output.data(), written)) {
      break;
    }
  }
  // A close that fails may have lost bytes: the passes then say so. They
  // open the result anew and empty it when they take over.
  runtime::fs_close(in);
  bool closed = ::close(out) == 0;
  return complete && closed ? ChainOutcome::Done : ChainOutcome::LeftToPasses;
}

}  // namespace batch
