// SPDX-License-Identifier: GPL-2.0-or-later
// A wipe leaves no byte of the secret anywhere in the buffer that held it:
// the buffer itself is read back, not only the container's length, and a
// secret that a shorter value was written over counts too.
#include "runtime/secrets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kSecret = "-QWKZXV-JMPRTB-5678-QWKZXV-JMPRTB-5678";

// Where the bytes of a buffer of `capacity` bytes at `data` still differ
// from zero, as offsets; empty when the whole buffer is zero.
std::vector<size_t> bytes_left(const char* data, size_t capacity) {
  std::vector<size_t> left;
  for (size_t i = 0; i < capacity; ++i) {
    if (data[i] != 0) left.push_back(i);
  }
  return left;
}

// A string that held the secret, then (for some cases) something shorter
// written over it, as a PIN prompt's answer is reused.
struct StringCase {
  const char* why;
  std::string last_value;  // written over the secret before the wipe
};

void PrintTo(const StringCase& c, std::ostream* os) {
  *os << c.why;
}

class WipedString : public ::testing::TestWithParam<StringCase> {};

TEST_P(WipedString, LeavesNoByteOfTheSecretInItsBuffer) {
  std::string secret;
  secret.reserve(64);
  secret = kSecret;
  secret = GetParam().last_value;
  const char* buffer = secret.data();
  const size_t capacity = secret.capacity();
  ASSERT_GE(capacity, kSecret.size());

  runtime::wipe(secret);

  EXPECT_TRUE(secret.empty());
  ASSERT_EQ(secret.data(), buffer) << "the wipe must work on the buffer that held the secret";
  EXPECT_EQ(bytes_left(buffer, capacity), std::vector<size_t>{});
}

INSTANTIATE_TEST_SUITE_P(Secrets, WipedString,
                         ::testing::Values(StringCase{"the secret itself", kSecret},
                                           StringCase{"a shorter value written over it", "12"},
                                           StringCase{"emptied before the wipe", ""}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(WipedOnExit, LeavesNoByteOfTheSecretWhenTheScopeEnds) {
  std::string secret;
  secret.reserve(64);
  secret = kSecret;
  const char* buffer = secret.data();
  const size_t capacity = secret.capacity();
  {
    runtime::WipedOnExit wiped(secret);
    secret = "1";  // shortened meanwhile: the tail still holds the secret
  }
  EXPECT_TRUE(secret.empty());
  ASSERT_EQ(secret.data(), buffer);
  EXPECT_EQ(bytes_left(buffer, capacity), std::vector<size_t>{});
}

TEST(WipedVector, LeavesNoValueOfTheSecretBeyondItsSize) {
  // Keys of a typed PIN, of which only the last few are still in use.
  std::vector<char32_t> keys;
  keys.reserve(kSecret.size() + 8);
  for (char c : kSecret) keys.push_back(static_cast<char32_t>(c));
  keys.resize(2);
  const char32_t* buffer = keys.data();
  const size_t capacity = keys.capacity();

  runtime::wipe(keys);

  EXPECT_TRUE(keys.empty());
  ASSERT_EQ(keys.data(), buffer);
  EXPECT_EQ(bytes_left(reinterpret_cast<const char*>(buffer), capacity * sizeof(char32_t)),
            std::vector<size_t>{});
}

TEST(WipedBytes, LeavesNoByteOfTheSecret) {
  char buffer[64] = {};
  kSecret.copy(buffer, kSecret.size());
  runtime::wipe_bytes(buffer, sizeof buffer);
  EXPECT_EQ(bytes_left(buffer, sizeof buffer), std::vector<size_t>{});
}

}  // namespace
