// SPDX-License-Identifier: GPL-2.0-or-later
// Keeping the PIN where it belongs: out of core files, out of other
// processes' reach, and out of memory once the key is cut.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

namespace runtime {

// No core file at all (the limit is 0) and no dump or trace of this process
// by other processes of the same user: a core would hold the typed PIN and
// the key. First thing in every program's main.
void keep_out_of_core_files();

// Overwrites every byte the string's buffer holds, in a way the compiler
// may not leave out, then empties it.
void wipe(std::string& secret);

// Overwrites `size` bytes at `data` in a way the compiler may not leave out.
void wipe_bytes(void* data, size_t size);

// The same for a vector of plain values: its whole buffer, then empty. A
// vector that held secrets must not grow meanwhile (reserve first): growing
// frees the old buffer as it was.
template <class T>
void wipe(std::vector<T>& secret) {
  static_assert(std::is_trivially_copyable_v<T>);
  secret.resize(secret.capacity());
  wipe_bytes(secret.data(), secret.size() * sizeof(T));
  secret.clear();
}

// Wipes a string when the scope ends, however it ends.
class WipedOnExit {
 public:
  explicit WipedOnExit(std::string& secret) : secret_(secret) {}
  ~WipedOnExit() { wipe(secret_); }
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;

 private:
  std::string& secret_;
};

}  // namespace runtime
