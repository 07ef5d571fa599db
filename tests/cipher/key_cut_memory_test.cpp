// SPDX-License-Identifier: GPL-2.0-or-later
// Once the key is cut, no piece of the typed PIN text is left in memory:
// neither the text itself nor the four characters the cut reads, nor the
// pairs of digits it reads them as. A child process cuts a key and waits;
// its memory is searched through /proc, as root can. The pairs are too
// short for that search: they are looked for on a stack that nothing but
// the cut has written to.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/key_alphabets.h"
#include "cipher/key_cut.h"
#include "runtime/numbers.h"
#include "support/privileged.h"
#include "support/process_memory.h"
#include "support/sanitizers.h"

namespace {

using namespace cipher;

// Cuts the key of "-QWKZ" behind a large frame, so that nothing the child
// calls afterwards runs where the cut worked: what the cut left there is
// still there when the parent looks. The characters go in one at a time, so
// that the text is nowhere but in the PIN text itself.
[[gnu::noinline]] size_t cut_behind_room(const KeyAlphabets& alphabets) {
  volatile char room[32 * 1024];
  room[0] = 0;
  room[sizeof room - 1] = 0;
  Text pin_text;
  pin_text.bytes.push_back('-');
  pin_text.bytes.push_back('Q');
  pin_text.bytes.push_back('W');
  pin_text.bytes.push_back('K');
  pin_text.bytes.push_back('Z');
  return cut_key(pin_text, alphabets).key.bytes.size();
}

std::string places(const std::vector<std::string>& where) {
  std::string s;
  for (const std::string& w : where) s += "\n  " + w;
  return s;
}

TEST(PrivilegedKeyCut, NoPieceOfThePinTextStaysInMemory) {
  if (!testsupport::can_read_process_memory()) {
    VARNOKE_SKIP_UNPRIVILEGED("reading another process's memory needs root");
  }
  auto found = testsupport::child_memory_holding(
      [] {
        KeyAlphabets alphabets;
        build_key_alphabets(alphabets);
        if (cut_behind_room(alphabets) == 0) ::_exit(1);
      },
      [] {
        std::string four = "QW";
        four += "KZ";
        return std::vector<std::string>{"-" + four, four};
      });
  ASSERT_TRUE(found.has_value()) << "the child cut no key";
  EXPECT_TRUE((*found)[0].empty()) << "the PIN text is still in" << places((*found)[0]);
  EXPECT_TRUE((*found)[1].empty())
      << "the four characters the cut read are still in" << places((*found)[1]);
}

// A thread's stack of its own, filled with one byte before the thread
// starts. Nothing but that thread writes there, so even a two-byte text
// found in it was left by what the thread ran.
class PatternedStack {
 public:
  static constexpr size_t kSize = 512 * 1024;
  static constexpr unsigned char kFill = 0xA5;

  PatternedStack() {
    void* at = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at != MAP_FAILED) {
      base_ = static_cast<unsigned char*>(at);
      std::memset(base_, kFill, kSize);
    }
  }
  ~PatternedStack() {
    if (base_ != nullptr) ::munmap(base_, kSize);
  }
  PatternedStack(const PatternedStack&) = delete;
  PatternedStack& operator=(const PatternedStack&) = delete;

  // Runs `work` on a thread with this stack and waits for it to end.
  bool run(void* (*work)(void*), void* arg) {
    if (base_ == nullptr) return false;
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return false;
    pthread_t thread;
    bool started = ::pthread_attr_setstack(&attr, base_, kSize) == 0 &&
                   ::pthread_create(&thread, &attr, work, arg) == 0;
    ::pthread_attr_destroy(&attr);
    return started && ::pthread_join(thread, nullptr) == 0;
  }

  // Whether the stack holds `needle`. Read byte by byte, not through the
  // library, and unseen by AddressSanitizer: the frames the thread left
  // may still be marked as its red zones.
  __attribute__((no_sanitize("address"))) bool holds(std::string_view needle) const {
    if (base_ == nullptr || needle.empty()) return false;
    for (size_t at = 0; at + needle.size() <= kSize; ++at) {
      size_t n = 0;
      while (n < needle.size() && base_[at + n] == static_cast<unsigned char>(needle[n])) ++n;
      if (n == needle.size()) return true;
    }
    return false;
  }

 private:
  unsigned char* base_ = nullptr;
};

// What the thread does: the control first, far down the stack, then the
// cut, half as far down, so that neither runs where the other worked and
// the thread's own end, near the top, runs over neither. The cut's result
// is made in place in the job, so that nothing is called (no copy, no
// free) where the cut's frames were once it returns.
struct PairsJob {
  const KeyAlphabets* alphabets = nullptr;
  alignas(KeyCut) unsigned char cut[sizeof(KeyCut)];
  KeyCut* made = nullptr;
  ~PairsJob() {
    if (made != nullptr) made->~KeyCut();
  }
};

// Reads "36" as the cut reads a pair, and keeps the copy: the form in
// which a pair the cut did not wipe is left on its stack.
[[gnu::noinline]] void leave_a_pair_behind_room() {
  volatile char room[64 * 1024];
  room[0] = 0;
  room[sizeof room - 1] = 0;
  Text pair;
  pair.bytes.push_back('3');
  pair.bytes.push_back('6');
  volatile long double value = runtime::parse_number(pair);
  (void)value;
}

// Cuts the key of "-5807" behind a large frame; the characters go in one
// at a time, so that they are nowhere but in the PIN text itself.
[[gnu::noinline]] void cut_digits_behind_room(PairsJob& job) {
  volatile char room[32 * 1024];
  room[0] = 0;
  room[sizeof room - 1] = 0;
  Text pin_text;
  pin_text.bytes.push_back('-');
  pin_text.bytes.push_back('5');
  pin_text.bytes.push_back('8');
  pin_text.bytes.push_back('0');
  pin_text.bytes.push_back('7');
  job.made = ::new (static_cast<void*>(job.cut)) KeyCut(cut_key(pin_text, *job.alphabets));
}

void* cut_pairs_on_thread(void* arg) {
  auto* job = static_cast<PairsJob*>(arg);
  leave_a_pair_behind_room();
  cut_digits_behind_room(*job);
  return nullptr;
}

// A pair of PIN digits as a short text leaves them: the two bytes, then
// the terminator.
std::string pair_as_left(const char* digits) {
  return std::string(digits, 2) + '\0';
}

// A pair the cut reads is two digits in a short text's own buffer, too
// short a text for a search of the whole process. Searched here is a stack
// nothing else wrote to, once the cut has returned; a pair read on purpose
// and kept shows that the search would see one the cut left.
constexpr const char* kAsanStack =
    "under AddressSanitizer not even the pair kept on purpose is found on the thread's stack, "
    "so the search would show nothing";

TEST(KeyCutStack, NoPairOfPinDigitsStaysOnTheStack) {
  KeyAlphabets alphabets;
  build_key_alphabets(alphabets);
  PatternedStack stack;
  PairsJob job;
  job.alphabets = &alphabets;
  ASSERT_TRUE(stack.run(cut_pairs_on_thread, &job)) << "no thread on a stack of its own";
  ASSERT_TRUE(job.made != nullptr && !job.made->key.bytes.empty()) << "the thread cut no key";
  if (!stack.holds(pair_as_left("36"))) {
    if (testsupport::kUnderAddressSanitizer) GTEST_SKIP() << kAsanStack;
    FAIL() << "the pair left on purpose is not found: the search cannot see what a frame leaves";
  }
  EXPECT_FALSE(stack.holds(pair_as_left("58"))) << "the cut left the digits 58 on its stack";
  EXPECT_FALSE(stack.holds(pair_as_left("07"))) << "the cut left the digits 07 on its stack";
}

}  // namespace
