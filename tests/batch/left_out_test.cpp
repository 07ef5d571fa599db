// SPDX-License-Identifier: GPL-2.0-or-later
// What enciphering leaves out, counted as the blocks go by: the count and
// the place of the first byte left out must not depend on where the blocks
// are cut, nor on whether the chain counted the block's bytes first.
#include "batch/left_out.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cipher/chained_passes.h"
#include "cipher/code_table.h"

namespace {

using batch::LeftOut;

struct Place {
  int64_t count;
  int64_t line;
  int64_t byte;
  uint8_t first;
  bool operator==(const Place&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Place& p) {
  return out << p.count << " left out, the first " << int{p.first} << " at line " << p.line
             << ", byte " << p.byte;
}

Place place_of(const LeftOut& left) {
  return {left.count, left.first_line, left.first_byte, left.first};
}

class LeftOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cipher::build_code_table(state.code_table);
    state.active_key = cipher::Text("zyxwvutsrqponmlkjihgfedcba{|}");
    code = cipher::code_pass_map(state);
  }

  // The text counted in blocks of the given sizes (the last repeated).
  Place in_blocks(const std::string& text, const std::vector<size_t>& sizes) {
    LeftOut left;
    auto data = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t at = 0, i = 0; at < text.size(); ++i) {
      size_t n = std::min(sizes[std::min(i, sizes.size() - 1)], text.size() - at);
      batch::count_left_out(code, {data + at, n}, left);
      at += n;
    }
    return place_of(left);
  }

  // The same with the chain counting each block's bytes first, as a job
  // with no intermediate file does; only text with no byte 26.
  Place through_chain(const std::string& text, size_t block_bytes) {
    cipher::ChainedPasses passes = cipher::chained_passes(state, cipher::kEncipher);
    LeftOut left;
    auto data = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t at = 0; at < text.size(); at += block_bytes) {
      size_t n = std::min(block_bytes, text.size() - at);
      std::vector<uint8_t> out(cipher::chain_room_bytes(passes, n));
      size_t written = 0;
      int64_t before = passes.left_out;
      EXPECT_EQ(cipher::chain_block(passes, {data + at, n}, out.data(), written), n);
      batch::count_left_out(code, {data + at, n}, passes.left_out - before, left);
    }
    return place_of(left);
  }

  cipher::CipherState state;
  cipher::ByteMap code;
};

TEST_F(LeftOutTest, KnownPlaces) {
  struct Case {
    const char* what;
    std::string text;
    Place expected;
  } cases[] = {
      {"nothing left out", "one\ntwo\r\nthree", {0, 0, 0, 0}},
      {"a tab first", "\tab", {1, 1, 1, '\t'}},
      {"on the third line", "a\nbb\nc\td\t", {2, 3, 2, '\t'}},
      {"after a long line",
       std::string(40, 'x') + "\n" + std::string(20, 'y') + "\x01",
       {1, 2, 21, 1}},
      {"none after a 26", "ab\x1a\t\t", {0, 0, 0, 0}},
      {"high bytes", "ok\n\n\xff\xfe", {2, 3, 1, 0xff}},
  };
  for (const Case& c : cases) {
    for (size_t block : {1, 3, 7, 8, 9, 64}) {
      EXPECT_EQ(in_blocks(c.text, {block}), c.expected) << c.what << ", blocks of " << block;
    }
  }
}

// Long lines and sparse bytes left out, cut anywhere: the place is the one
// counted on the whole text at once.
TEST_F(LeftOutTest, TheSameWhereverTheBlocksAreCut) {
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::uniform_int_distribution<size_t> cut(1, 300);
  for (int round = 0; round < 60; ++round) {
    std::string text;
    size_t length = 500 + static_cast<size_t>(round) * 97;
    for (size_t i = 0; i < length; ++i) {
      int r = letter(rng);
      text.push_back(r == 'q' ? '\n' : static_cast<char>(r));
    }
    // From round 20 on, a few tabs; from round 40 on, a byte 26 too.
    if (round >= 20) {
      for (int k = 0; k < 3; ++k) text[cut(rng) * static_cast<size_t>(round) % text.size()] = '\t';
    }
    if (round >= 40) text[text.size() / 2] = '\x1a';
    Place whole = in_blocks(text, {text.size()});
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<size_t> sizes;
    for (int k = 0; k < 40; ++k) sizes.push_back(cut(rng));
    EXPECT_EQ(in_blocks(text, sizes), whole);
    if (text.find('\x1a') == std::string::npos) {
      for (size_t block : {size_t{13}, size_t{64}, size_t{4096}}) {
        EXPECT_EQ(through_chain(text, block), whole) << "chained, blocks of " << block;
      }
    }
  }
}

}  // namespace
