// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/paste.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// The pieces as "t:" or "p:" followed by the bytes, for short comparisons.
std::vector<std::string> shown(const std::vector<InputPiece>& pieces) {
  std::vector<std::string> out;
  for (const auto& p : pieces) out.push_back((p.pasted ? "p:" : "t:") + p.bytes);
  return out;
}

std::vector<std::string> split_reads(const std::vector<std::string>& reads) {
  PasteSplitter splitter;
  std::vector<InputPiece> all;
  for (const auto& r : reads) {
    for (auto& p : split_pasted(splitter, r)) all.push_back(std::move(p));
  }
  InputPiece rest = release_held(splitter);
  if (!rest.bytes.empty()) all.push_back(rest);
  // Neighbouring pieces of one kind are one piece, whichever read they came in.
  std::vector<InputPiece> merged;
  for (auto& p : all) {
    if (!merged.empty() && merged.back().pasted == p.pasted) {
      merged.back().bytes += p.bytes;
    } else {
      merged.push_back(std::move(p));
    }
  }
  return shown(merged);
}

TEST(PasteSplitter, MarksAreDroppedAndTheTextBetweenThemIsPasted) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"typed only", {"abc\x1b[A"}, {"t:abc\x1b[A"}},
      {"a paste between typed keys",
       {"x\x1b[200~hello\rworld\x1b[201~y"},
       {"t:x", "p:hello\rworld", "t:y"}},
      {"an escape sequence inside a paste stays text",
       {"\x1b[200~a\x1b[Ab\x1b[201~"},
       {"p:a\x1b[Ab"}},
      {"marks cut across reads", {"\x1b[2", "00~ab\x1b", "[201", "~c"}, {"p:ab", "t:c"}},
      {"a paste cut across reads", {"\x1b[200~abc", "def", "\x1b[201~"}, {"p:abcdef"}},
      {"an empty paste", {"\x1b[200~\x1b[201~"}, {}},
      {"two pastes", {"\x1b[200~a\x1b[201~\x1b[200~b\x1b[201~"}, {"p:ab"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_reads(c.reads), c.pieces) << c.what;
  }
}

// A lone Esc (or the start of a key's sequence) may look like a mark begun:
// it is held back only until no more bytes come, then it is typed as it was.
TEST(PasteSplitter, AHeldStartIsReleasedAsWhatItWas) {
  PasteSplitter splitter;
  EXPECT_EQ(shown(split_pasted(splitter, "a\x1b")), std::vector<std::string>{"t:a"});
  InputPiece held = release_held(splitter);
  EXPECT_FALSE(held.pasted);
  EXPECT_EQ(held.bytes, "\x1b");
  EXPECT_EQ(release_held(splitter).bytes, "");
  // Inside a paste the held start of the end mark is pasted text.
  split_pasted(splitter, "\x1b[200~tail\x1b[20");
  held = release_held(splitter);
  EXPECT_TRUE(held.pasted);
  EXPECT_EQ(held.bytes, "\x1b[20");
  // A sequence that only starts like a mark is not held once it differs.
  PasteSplitter other;
  EXPECT_EQ(shown(split_pasted(other, "\x1b[24~")), std::vector<std::string>{"t:\x1b[24~"});
  EXPECT_EQ(release_held(other).bytes, "");
}

}  // namespace
}  // namespace platform
