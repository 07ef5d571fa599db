// SPDX-License-Identifier: GPL-2.0-or-later
// The names varnoke-batch writes: the result alone by default, the name
// given back on decrypt, the window's names with --all-outputs, and -r over
// a tree of real files, folders and links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "batch/batch_runner.h"

namespace {

using namespace batch_testing;

const std::string kNamesPin = "2107";
const std::string kMeetingText = [] {
  std::string t;
  for (int i = 0; i < 20; ++i) t += "Meet me at noon by the old bridge, Anna.\n";
  return t;
}();

// kMeetingText enciphered under kNamesPin.
std::string enciphered_text() {
  return enciphered(kMeetingText, kNamesPin);
}

TEST(OutputNames, ResultAloneNameBackAndTheWindowsNamesWhenAsked) {
  const std::string e2 = enciphered_text();
  const std::map<std::string, std::string> kStart = {
      {"notes.txt", kMeetingText}, {"E2_notes.txt", e2}, {"x.txt", e2}, {"old.txt", "old words"}};
  struct Case {
    const char* what;
    std::vector<std::string> args;            // after the command's PIN option
    std::vector<std::string> start;           // files of kStart in the folder before
    std::map<std::string, std::string> made;  // new files and what they hold
    int code;
    std::string said;  // standard error, exactly
  };
  const std::string refused =
      "varnoke-batch: notes.txt: exists; --force replaces it, -o "
      "writes elsewhere\n";
  const Case cases[] = {
      {"encrypt", {"encrypt", "notes.txt"}, {"notes.txt"}, {{"E2_notes.txt", e2}}, 0, ""},
      {"encrypt --result-only",
       {"encrypt", "--result-only", "notes.txt"},
       {"notes.txt"},
       {{"E2_notes.txt", e2}},
       0,
       ""},
      {"encrypt --all-outputs",
       {"encrypt", "--all-outputs", "notes.txt"},
       {"notes.txt"},
       {{"E2_notes.txt", e2}, {"E1_notes.txt", ""}},
       0,
       ""},
      {"encrypt -o",
       {"encrypt", "-o", "sealed", "notes.txt"},
       {"notes.txt"},
       {{"sealed", e2}},
       0,
       ""},
      {"decrypt gives the name back",
       {"decrypt", "E2_notes.txt"},
       {"E2_notes.txt"},
       {{"notes.txt", kMeetingText}},
       0,
       ""},
      {"decrypt beside the original",
       {"decrypt", "E2_notes.txt"},
       {"E2_notes.txt", "notes.txt"},
       {},
       1,
       refused},
      {"decrypt --force over the original",
       {"decrypt", "--force", "E2_notes.txt"},
       {"E2_notes.txt", "notes.txt"},
       {{"notes.txt", kMeetingText}},
       0,
       ""},
      {"decrypt -o beside the original",
       {"decrypt", "-o", "back.txt", "E2_notes.txt"},
       {"E2_notes.txt", "notes.txt"},
       {{"back.txt", kMeetingText}},
       0,
       ""},
      {"decrypt --all-outputs beside the original",
       {"decrypt", "--all-outputs", "E2_notes.txt"},
       {"E2_notes.txt", "notes.txt"},
       {{"D1_E2_notes.txt", ""}, {"D2_E2_notes.txt", kMeetingText}},
       0,
       ""},
      {"decrypt of a name that is no output",
       {"decrypt", "x.txt"},
       {"x.txt"},
       {{"D2_x.txt", kMeetingText}},
       0,
       "varnoke-batch: warning: x.txt: not named E2_ as enciphered files are; deciphering it all "
       "the same\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::set<std::string> before;
    for (const auto& name : c.start) {
      // The original beside its enciphered file holds other words, so a
      // replacement shows.
      write_file(dir / name,
                 name == "notes.txt" && c.start.size() > 1 ? "old words" : kStart.at(name));
      before.insert(name);
    }
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, {"--pin-fd", "3"});
    auto r = run_batch({args, dir.path(), {}, kNamesPin});
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.err, c.said);
    std::set<std::string> after = before;
    for (const auto& [name, bytes] : c.made) {
      after.insert(name);
      if (!bytes.empty()) {
        EXPECT_EQ(read_file(dir / name), bytes) << name;
      }
    }
    EXPECT_EQ(names_in(dir.path()), after);
    if (c.code != 0 && exists(dir / "notes.txt")) {
      EXPECT_EQ(read_file(dir / "notes.txt"), "old words");
    }
  }
}

// A path keeps its folder: dir/E2_a.txt gives dir/a.txt.
TEST(OutputNames, ThePathOfTheNameGivenBackKeepsItsFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir / "dir");
  write_file(dir / "dir/E2_a.txt", enciphered_text());
  auto r = run_batch({{"decrypt", "--pin-fd", "3", "dir/E2_a.txt"}, dir.path(), {}, kNamesPin});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_file(dir / "dir/a.txt"), kMeetingText);
  EXPECT_EQ(names_in(dir / "dir"), (std::set<std::string>{"E2_a.txt", "a.txt"}));
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"dir"});
}

// Every entry under `root`, as paths relative to it.
std::set<std::string> tree_of(const std::string& root) {
  std::set<std::string> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    paths.insert(std::filesystem::relative(e.path(), root).string());
  }
  return paths;
}

// A tree with hidden files, outputs, links to a file and to a folder
// outside, a FIFO and a file its owner cannot read, owned and walked by
// an ordinary user (root reads every file).
TEST(OutputNames, RecursiveWalkTakesFilesAndNeverFollowsLinks) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const std::string top = dir / "top";
  const std::string outside = dir / "outside";
  std::filesystem::create_directories(top + "/deep/.hidden-folder");
  std::filesystem::create_directory(outside);
  write_file(top + "/a.txt", kMeetingText);
  write_file(top + "/.hidden.txt", kMeetingText);
  write_file(top + "/deep/b.txt", kMeetingText);
  write_file(top + "/deep/.hidden-folder/c.txt", kMeetingText);
  write_file(top + "/E1_code.txt", "qcode");
  write_file(top + "/E2_old.txt", enciphered_text());
  write_file(top + "/secret.txt", kMeetingText);
  write_file(outside + "/far.txt", kMeetingText);
  ASSERT_EQ(::symlink("a.txt", (top + "/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (top + "/outside-link").c_str()), 0);
  ASSERT_EQ(::mkfifo((top + "/fifo").c_str(), 0600), 0);
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
    ::lchown(e.path().c_str(), kNobody, kNobody);
  }
  ::chown(dir.path().c_str(), kNobody, kNobody);
  ::chmod((top + "/secret.txt").c_str(), 0);
  write_file(dir / "pin", kNamesPin + "\n");
  ::chmod((dir / "pin").c_str(), 0600);
  ::chown((dir / "pin").c_str(), kNobody, kNobody);
  const std::set<std::string> before = tree_of(top);

  BatchRun run{{"encrypt", "-r", "-v", "--pin-file", "pin", "top"}, dir.path()};
  run.user = kNobody;
  auto r = run_batch(run);
  EXPECT_EQ(r.code, 1) << r.err;  // the unreadable file fails, the others are done
  EXPECT_NE(r.err.find("varnoke-batch: top/secret.txt: Permission denied\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("varnoke-batch: top/link.txt: symbolic link; not followed, skipped\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("varnoke-batch: top/outside-link: symbolic link; not followed, skipped\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("varnoke-batch: top/fifo: not a regular file; skipped\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("varnoke-batch: 4 files enciphered, 1 failed"), std::string::npos) << r.err;
  // E1_code.txt and E2_old.txt have outputs' names: left alone, as is
  // everything behind a link.
  std::set<std::string> expected = before;
  for (const char* made :
       {"E2_a.txt", "E2_.hidden.txt", "deep/E2_b.txt", "deep/.hidden-folder/E2_c.txt"}) {
    expected.insert(made);
  }
  EXPECT_EQ(tree_of(top), expected);
  EXPECT_EQ(tree_of(outside), std::set<std::string>{"far.txt"});
  EXPECT_EQ(read_file(top + "/deep/E2_b.txt"), enciphered_text());

  // Deciphering takes only the E2_ files, and gives their names back.
  for (const char* original :
       {"/a.txt", "/.hidden.txt", "/deep/b.txt", "/deep/.hidden-folder/c.txt"}) {
    ASSERT_EQ(::unlink((top + original).c_str()), 0) << original;
  }
  BatchRun back{{"decrypt", "-r", "-q", "--pin-file", "pin", "top/"}, dir.path()};
  back.user = kNobody;
  auto d = run_batch(back);
  EXPECT_EQ(d.code, 0) << d.err;
  EXPECT_EQ(d.err, "");
  EXPECT_EQ(read_file(top + "/a.txt"), kMeetingText);
  EXPECT_EQ(read_file(top + "/.hidden.txt"), kMeetingText);
  EXPECT_EQ(read_file(top + "/deep/b.txt"), kMeetingText);
  EXPECT_EQ(read_file(top + "/old.txt"), kMeetingText);
  EXPECT_FALSE(exists(top + "/D2_E1_code.txt"));
  EXPECT_FALSE(exists(top + "/D2_secret.txt"));
}

// Without -r a folder is an error; files that cannot be worked on are said
// before any PIN is asked, and when none is left no PIN is asked at all
// (here there is neither a terminal nor a PIN option to ask it on).
TEST(OutputNames, FoldersWithoutRAndMissingFilesAreSaidBeforeThePin) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  BatchRun run{{"encrypt", "folder", "missing.txt"}, dir.path()};
  run.own_session = true;
  auto r = run_batch(run);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "varnoke-batch: folder: Is a directory (-r walks a folder)\n"
            "varnoke-batch: missing.txt: No such file or directory\n");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"folder"});

  // Under -r, a walk that finds nothing to decipher asks no PIN either.
  write_file(dir / "folder/plain.txt", kMeetingText);
  BatchRun walk{{"decrypt", "-r", "folder"}, dir.path()};
  walk.own_session = true;
  auto w = run_batch(walk);
  EXPECT_EQ(w.code, 0) << w.err;
  EXPECT_EQ(w.err, "varnoke-batch: warning: no file to work on; no PIN asked\n");
}

}  // namespace
