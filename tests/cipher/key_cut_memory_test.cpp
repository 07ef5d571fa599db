// SPDX-License-Identifier: GPL-2.0-or-later
// Once the key is cut, no piece of the typed PIN text is left in memory:
// neither the text itself nor the four characters the cut reads. A child
// process cuts a key and waits; its memory is searched through /proc, as
// root can.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cipher/key_alphabets.h"
#include "cipher/key_cut.h"
#include "support/privileged.h"
#include "support/process_memory.h"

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

}  // namespace
