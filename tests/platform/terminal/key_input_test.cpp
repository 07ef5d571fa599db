// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/key_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// Stands between two reads for the wait running out with no byte.
const std::string kTimeOut = "<time-out>";

// One key as "p:" (pasted), "a:" (typed right after a paste's end) or "t:"
// (typed), then its character, or Break, Pause, or the scan code.
std::string shown(const InputKey& key) {
  std::string out = key.pasted ? "p:" : key.after_paste ? "a:" : "t:";
  switch (key.action.kind) {
    case KeyAction::Kind::Break:
      return out + "Break";
    case KeyAction::Kind::Pause:
      return out + "Pause";
    case KeyAction::Kind::Key:
      if (key.action.code.two_byte()) return out + "0," + std::to_string(key.action.code.scan);
      return out + static_cast<char>(key.action.code.ch);
    default:
      return out + "none";
  }
}

// Feeds the reads in order, letting the wait run out where kTimeOut stands
// (only if something waits, as the terminal's poll does), and once more at
// the end as often as something still waits.
std::vector<std::string> keys_of(const std::vector<std::string>& reads) {
  auto decoder = open_key_decoder("xterm-256color", true);
  EXPECT_TRUE(decoder.has_value());
  if (!decoder) return {};
  KeyInput input{*decoder, PasteSplitter{}};
  std::vector<InputKey> keys;
  for (const std::string& read : reads) {
    if (read == kTimeOut) {
      if (key_input_waiting(input)) key_input_timed_out(input, keys);
    } else {
      read_key_bytes(input, read, keys);
    }
  }
  for (int i = 0; i < 4 && key_input_waiting(input); ++i) key_input_timed_out(input, keys);
  EXPECT_FALSE(key_input_waiting(input));
  close_key_decoder(input.decoder);
  std::vector<std::string> out;
  for (const InputKey& key : keys) out.push_back(shown(key));
  return out;
}

TEST(KeyInput, APasteEndsAtItsEndMarkOrAfterTheWait) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"keys after the end mark in the same read follow the paste",
       {"\x1b[200~ab\x1b[201~cd"},
       {"p:a", "p:b", "a:c", "a:d"}},
      {"keys in a later read are typed",
       {"\x1b[200~ab\x1b[201~", "cd"},
       {"p:a", "p:b", "t:c", "t:d"}},
      {"keys before the paste are typed", {"x\x1b[200~a\x1b[201~"}, {"t:x", "p:a"}},
      {"marks cut across reads", {"\x1b[2", "00~a", "b\x1b[20", "1~c"}, {"p:a", "p:b", "a:c"}},
      {"an unfinished paste ends after the wait: Ctrl+C breaks",
       {"\x1b[200~xy", kTimeOut, "\x03"},
       {"p:x", "p:y", "t:Break"}},
      {"and Ctrl+S pauses", {"\x1b[200~xy", kTimeOut, "\x13"}, {"p:x", "p:y", "t:Pause"}},
      {"Ctrl+C inside a paste is pasted text",
       {"\x1b[200~x\x03y\x1b[201~"},
       {"p:x", "p:Break", "p:y"}},
      {"an end mark after the wait is no paste's end",
       {"\x1b[200~x", kTimeOut, "y\x1b[201~z"},
       {"p:x", "t:y", "t:none", "t:z"}},
      {"the start of an end mark cut off by the wait is pasted text (Alt+[ is no key)",
       {"\x1b[200~x\x1b[201", kTimeOut, "z"},
       {"p:x", "p:none", "p:2", "p:0", "p:1", "t:z"}},
      {"an escape sequence inside a paste stays pasted", {"\x1b[200~\x1b[A\x1b[201~"}, {"p:0,72"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keys_of(c.reads), c.keys) << c.what;
  }
}

// However long a paste is and however the terminal cuts it into reads,
// every byte of it arrives.
TEST(KeyInput, ALongPasteArrivesWhole) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + i % 26);
  const std::string sent = "\x1b[200~" + text + "\x1b[201~!";
  for (size_t read_size : {size_t{1}, size_t{7}, size_t{256}, sent.size()}) {
    std::vector<std::string> reads;
    for (size_t at = 0; at < sent.size(); at += read_size)
      reads.push_back(sent.substr(at, read_size));
    std::vector<std::string> want;
    for (char c : text) want.push_back(std::string("p:") + c);
    want.push_back(read_size == 1 ? "t:!" : "a:!");
    EXPECT_EQ(keys_of(reads), want) << "reads of " << read_size;
  }
}

TEST(KeyInput, TheWaitIsTheTerminalsInsideAPasteTheLongOne) {
  auto decoder = open_key_decoder("xterm-256color", true);
  ASSERT_TRUE(decoder.has_value());
  KeyInput input{*decoder, PasteSplitter{}};
  std::vector<InputKey> keys;
  EXPECT_FALSE(key_input_waiting(input));
  read_key_bytes(input, "\x1b", keys);
  EXPECT_TRUE(key_input_waiting(input));
  EXPECT_EQ(key_input_wait_ms(input), key_wait_ms(input.decoder));
  EXPECT_LT(key_input_wait_ms(input), kPasteEndWait_ms);
  key_input_timed_out(input, keys);
  read_key_bytes(input, "\x1b[200~abc", keys);
  EXPECT_TRUE(key_input_waiting(input));
  EXPECT_EQ(key_input_wait_ms(input), kPasteEndWait_ms);
  key_input_timed_out(input, keys);
  EXPECT_FALSE(key_input_waiting(input));
  close_key_decoder(input.decoder);
}

}  // namespace
}  // namespace platform
