// SPDX-License-Identifier: GPL-2.0-or-later
// The keys decoded from the bytes of a read may be a typed PIN: once they
// are handed on, the decoder's own list of them is wiped. A child process
// reads the keys and waits; its memory is searched through /proc, as root
// can, for the records that list held, laid out as it held them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/terminal/key_input.h"
#include "runtime/secrets.h"
#include "support/privileged.h"
#include "support/process_memory.h"

namespace platform {
namespace {

// Digits typed at the PIN prompt, as the terminal sends them. Made from
// their values, so that no copy of them lies in the program.
std::string typed_digits() {
  std::string bytes;
  for (int d : {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5}) {
    bytes.push_back(static_cast<char>('0' + d));
  }
  return bytes;
}

// The decoded keys from `first` on, as an array of them holds them: each
// record's fields fixed, the padding between them free to be anything.
testsupport::BytePattern records_of(const std::vector<KeyAction>& keys, size_t first) {
  testsupport::BytePattern pattern;
  for (size_t i = first; i < keys.size(); ++i) {
    char bytes[sizeof(KeyAction)];
    std::memcpy(bytes, &keys[i], sizeof bytes);
    std::vector<bool> any(sizeof bytes, true);
    for (size_t b = offsetof(KeyAction, kind); b < offsetof(KeyAction, kind) + sizeof keys[i].kind;
         ++b) {
      any[b] = false;
    }
    for (size_t b = offsetof(KeyAction, code); b < offsetof(KeyAction, code) + sizeof keys[i].code;
         ++b) {
      any[b] = false;
    }
    pattern.bytes.append(bytes, sizeof bytes);
    pattern.any.insert(pattern.any.end(), any.begin(), any.end());
  }
  return pattern;
}

TEST(PrivilegedKeyInput, TheKeysOfAReadAreWipedOnceHandedOn) {
  if (!testsupport::can_read_process_memory()) {
    VARNOKE_SKIP_UNPRIVILEGED("reading another process's memory needs root");
  }
  // The first keys are left out of the search: a freed block's first bytes
  // are the allocator's own.
  constexpr size_t kSearchedFrom = 4;
  auto found = testsupport::child_memory_matching(
      [] {
        auto decoder = open_key_decoder("xterm-256color", true);
        if (!decoder) ::_exit(1);
        KeyInput input{*decoder, PasteSplitter{}};
        std::string bytes = typed_digits();
        std::vector<InputKey> keys;
        keys.reserve(most_keys_of(bytes.size()));
        read_key_bytes(input, bytes, keys);
        const bool all = keys.size() == bytes.size();
        runtime::wipe(keys);
        runtime::wipe(bytes);
        close_key_decoder(input.decoder);
        if (!all) ::_exit(1);
      },
      [] {
        auto decoder = open_key_decoder("xterm-256color", true);
        std::vector<KeyAction> keys;
        if (decoder) {
          decode_key_bytes(*decoder, typed_digits(), keys);
          close_key_decoder(*decoder);
        }
        return std::vector<testsupport::BytePattern>{records_of(keys, kSearchedFrom)};
      });
  ASSERT_TRUE(found.has_value()) << "the child did not read the keys";
  std::string places;
  for (const std::string& w : (*found)[0]) places += "\n  " + w;
  EXPECT_TRUE(places.empty()) << "the decoded keys are still in" << places;
}

}  // namespace
}  // namespace platform
