// SPDX-License-Identifier: GPL-2.0-or-later
// rekey: a file put under a new PIN in place, in one step, or left exactly
// as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "batch/batch_runner.h"
#include "cipher/key_alphabets.h"
#include "cipher/key_check.h"
#include "cipher/key_cut.h"

namespace {

using namespace batch_testing;

const std::string kOldPin = "2107";
const std::string kNewPin = "2950";
const std::string kPaydayText = [] {
  std::string t;
  for (int i = 0; i < 30; ++i) t += "Pay day is Friday; the sum is 12345. Tell Anna.\r\n";
  return t;
}();

class Rekey : public ::testing::Test {
 protected:
  void SetUp() override {
    e2 = enciphered(kPaydayText, kOldPin);
    write_file(dir / "E2_notes.txt", e2);
    ::chmod((dir / "E2_notes.txt").c_str(), 0640);
    write_pin("new-pin", kNewPin);
  }

  void write_pin(const std::string& name, const std::string& pin) {
    write_file(dir / name, pin + "\n");
    ::chmod((dir / name).c_str(), 0600);
  }

  // rekey with the old PIN on descriptor 3 and the new one in new-pin.
  batch_testing::BatchResult rekey(const std::string& old_pin,
                                   std::vector<std::string> files = {"E2_notes.txt"},
                                   long size_limit_bytes = 0) {
    std::vector<std::string> args = {"rekey", "--pin-fd", "3", "--new-pin-file", "new-pin"};
    args.insert(args.end(), files.begin(), files.end());
    BatchRun run{args, dir.path(), {}, old_pin};
    run.file_size_limit_bytes = size_limit_bytes;
    return run_batch(run);
  }

  TempDir dir;
  std::string e2;
};

TEST_F(Rekey, ReplacesTheFileByWhatTheNewPinMakesKeepingItsNameAndMode) {
  const ino_t before = entry_of(dir / "E2_notes.txt").st_ino;
  auto r = rekey(kOldPin);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "E2_notes.txt"), enciphered(kPaydayText, kNewPin));
  struct stat after = entry_of(dir / "E2_notes.txt");
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before) << "written in place, not replaced";
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"E2_notes.txt", "new-pin"}));

  // And back: deciphering under the new PIN gives the text.
  auto back = run_batch(
      {{"decrypt", "-q", "--pin-fd", "3", "-o", "-", "E2_notes.txt"}, dir.path(), {}, kNewPin});
  EXPECT_EQ(back.code, 0) << back.err;
  EXPECT_EQ(back.out, kPaydayText);
}

// Every kind of PIN enciphering refuses (out of range or no PIN text at
// all, a key that loses letters, a key that leaves them as they are: the
// first and last PIN of 0000 to 2999 of each key kind) is refused as the
// new PIN, with exit 2 and the file as it was.
TEST_F(Rekey, EveryKindOfRefusedNewPinLeavesTheFileAsItWas) {
  std::vector<std::string> refused = {"3350", "45012", "-1234", "Q", "12a", " 123", "12\t3"};
  std::vector<std::string> losing;
  std::vector<std::string> weak;
  for (int pin = 0; pin <= 2999; ++pin) {
    char typed[8];
    std::snprintf(typed, sizeof typed, "%04d", pin);
    cipher::CipherState state;
    cipher::build_key_alphabets(state.key_alphabets);
    state.pin_text = cipher::Text(typed);
    cipher::Text key = cipher::cut_key(state.pin_text, state.key_alphabets).key;
    if (cipher::key_loses_letters(key)) losing.push_back(typed);
    if (cipher::key_leaves_letters_unchanged(key)) weak.push_back(typed);
  }
  ASSERT_FALSE(losing.empty());
  ASSERT_FALSE(weak.empty());
  for (const auto* kind : {&losing, &weak}) {
    refused.push_back(kind->front());
    refused.push_back(kind->back());
  }
  const ino_t before = entry_of(dir / "E2_notes.txt").st_ino;
  for (const std::string& pin : refused) {
    write_pin("new-pin", pin);
    auto r = rekey(kOldPin);
    ASSERT_EQ(r.code, 2) << pin << ": " << r.err;
    ASSERT_EQ(read_file(dir / "E2_notes.txt"), e2) << pin;
    ASSERT_EQ(entry_of(dir / "E2_notes.txt").st_ino, before) << pin;
  }
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"E2_notes.txt", "new-pin"}));
}

TEST_F(Rekey, AWrongOldPinFailsTheFileAndLeavesItAsItWas) {
  auto r = rekey("1234");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("varnoke-batch: E2_notes.txt: the PIN does not fit this file (", 0), 0u)
      << r.err;
  EXPECT_EQ(read_file(dir / "E2_notes.txt"), e2);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"E2_notes.txt", "new-pin"}));
}

// A file system that fills up part-way (a file-size limit on the run): the
// file stays byte for byte as it was, and nothing is left beside it.
TEST_F(Rekey, AFullFileSystemPartWayLeavesTheFileAsItWas) {
  std::string big;
  while (big.size() < 600 * 1024) big += kPaydayText;
  const std::string big_e2 = enciphered(big, kOldPin);
  write_file(dir / "E2_big.txt", big_e2);
  auto r = rekey(kOldPin, {"E2_big.txt", "E2_notes.txt"}, 256 * 1024);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "varnoke-batch: E2_big.txt: File too large; left as it was\n");
  EXPECT_EQ(read_file(dir / "E2_big.txt"), big_e2);
  // The other file, which fits, is done.
  EXPECT_EQ(read_file(dir / "E2_notes.txt"), enciphered(kPaydayText, kNewPin));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"E2_big.txt", "E2_notes.txt", "new-pin"}));
}

TEST_F(Rekey, ALinkIsRefusedAndStandardInputAndDashOAreUsageErrors) {
  ASSERT_EQ(::symlink("E2_notes.txt", (dir / "E2_link.txt").c_str()), 0);
  auto link = rekey(kOldPin, {"E2_link.txt"});
  EXPECT_EQ(link.code, 1);
  EXPECT_EQ(link.err,
            "varnoke-batch: E2_link.txt: is a symbolic link; give the file it points to\n");
  EXPECT_EQ(read_file(dir / "E2_notes.txt"), e2);
  EXPECT_TRUE(S_ISLNK(entry_of(dir / "E2_link.txt").st_mode));

  struct Case {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"rekey", "-o", "x", "E2_notes.txt"}, "-o: does not apply to rekey"},
      {{"rekey", "--pin-fd", "3", "-"},
       "rekey: standard input cannot be rekeyed in place; use decrypt -o - and encrypt"},
      {{"rekey", "--pin-fd", "3"}, "rekey: give the FILEs to put under a new PIN"},
      {{"rekey", "--new-pin-file", "a", "--new-pin-fd", "4", "E2_notes.txt"},
       "--new-pin-file and --new-pin-fd cannot be given together"},
  };
  for (const Case& c : cases) {
    auto r = run_batch({c.args, dir.path(), "piped", kOldPin});
    EXPECT_EQ(r.code, 2) << c.said;
    EXPECT_EQ(r.err, std::string("varnoke-batch: ") + c.said + "\nTry 'varnoke-batch --help'.\n");
  }
  EXPECT_EQ(read_file(dir / "E2_notes.txt"), e2);
}

// Under -r only E2_ files are taken; the rest of the tree is untouched.
TEST_F(Rekey, RecursiveTakesOnlyEncipheredFiles) {
  std::filesystem::create_directories(dir / "tree/deep");
  write_file(dir / "tree/deep/E2_a.txt", e2);
  write_file(dir / "tree/plain.txt", kPaydayText);
  write_file(dir / "tree/E1_code.txt", "qcode");
  auto r = run_batch({{"rekey", "-r", "-j", "2", "--pin-fd", "3", "--new-pin-file", "new-pin",
                       "tree", "E2_notes.txt"},
                      dir.path(),
                      {},
                      kOldPin});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string now = enciphered(kPaydayText, kNewPin);
  EXPECT_EQ(read_file(dir / "tree/deep/E2_a.txt"), now);
  EXPECT_EQ(read_file(dir / "E2_notes.txt"), now);
  EXPECT_EQ(read_file(dir / "tree/plain.txt"), kPaydayText);
  EXPECT_EQ(read_file(dir / "tree/E1_code.txt"), "qcode");
  EXPECT_EQ(names_in(dir / "tree/deep"), std::set<std::string>{"E2_a.txt"});
}

}  // namespace
