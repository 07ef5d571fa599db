// SPDX-License-Identifier: GPL-2.0-or-later
// A run that makes many outputs in one folder looks for the staging folders
// of killed runs with one read of the folder: a leftover of any name, early
// or late in the run, still goes, and only when nobody holds its lock. A
// process whose right to name a file from its descriptor goes after it was
// first asked still gets every output, with its bytes, under its name.
// Real files in temporary folders; lost calls are refused by a seccomp
// filter in a child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "runtime/output_file.h"
#include "runtime/temp_dir.h"
#include "support/process.h"
#include "support/refused_calls.h"

namespace {

using testing_files::names_in;
using testing_files::read_file;
using testing_files::TempDir;
using testing_files::write_file;

// Makes, fills and names the output `name` in the folder; a fault, or empty.
std::string make_output(int folder, const std::string& name, const std::string& bytes,
                        runtime::StagingScan* scan) {
  runtime::OutputFile out;
  runtime::OutputRequest request;
  request.permission_bits = 0600;
  request.replace = true;
  request.scan = scan;
  runtime::OutputOutcome opened =
      runtime::open_output(folder, name, request, runtime::OutputNaming::WhenComplete, out);
  if (!opened.ok()) return name + ": not opened; ";
  bool written = ::write(out.fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  bool named = runtime::finish_output(out, true).ok();
  runtime::discard_output(out);
  return written && named ? "" : name + ": not written or named; ";
}

TEST(OutputLeftovers, OneReadOfTheFolderStillFindsEveryKilledRunsLeftover) {
  struct Case {
    const char* what;
    unsigned refusals;
  };
  const Case cases[] = {
      {"nameless outputs", 0},
      {"staged outputs, whose own staging folders the read may meet",
       testsupport::kNoNamelessFiles},
  };
  const int kNames = 12;  // well past the outputs looked for name by name
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto plant = [&](const std::string& staging, const char* bytes) {
      ASSERT_EQ(::mkdir((dir / staging).c_str(), 0700), 0);
      if (bytes != nullptr) write_file(dir / (staging + "/output"), bytes);
    };
    plant(".out1.txt.varnoke-0", "left by a killed run");  // looked for by name
    plant(".out9.txt.varnoke-7", "left by a killed run");  // found by the read
    plant(".out10.txt.varnoke-0", nullptr);                // killed before its file
    plant(".out11.txt.varnoke-2", "a job under way");
    write_file(dir / ".out3.txt.varnoke-1", "a file of the user's own");
    write_file(dir / "out5.txt", "an older output");
    int held = ::open((dir / ".out11.txt.varnoke-2/output").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    std::string said = testsupport::said_in_child([&]() -> std::string {
      if (c.refusals != 0 && !testsupport::refuse_calls(c.refusals)) return "no refusals";
      int folder = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      runtime::StagingScan scan;
      std::string fault;
      for (int i = 0; i < kNames; ++i) {
        std::string name = "out" + std::to_string(i) + ".txt";
        fault += make_output(folder, name, "text of " + name, &scan);
      }
      ::close(folder);
      return fault;
    });
    EXPECT_EQ(said, "");
    std::set<std::string> expected = {".out11.txt.varnoke-2", ".out3.txt.varnoke-1"};
    for (int i = 0; i < kNames; ++i) {
      std::string name = "out" + std::to_string(i) + ".txt";
      expected.insert(name);
      EXPECT_EQ(read_file(dir / name), "text of " + name);
    }
    EXPECT_EQ(names_in(dir.path()), expected);
    EXPECT_EQ(read_file(dir / ".out11.txt.varnoke-2/output"), "a job under way");
    ::close(held);
  }
}

// The first output asks the kernel whether a file may be named from its
// descriptor and keeps the answer; when the right goes afterwards (a
// capability dropped), an output made nameless before or after is still
// named, with all its bytes, and an earlier reader of the old file keeps
// the old bytes.
TEST(OutputLeftovers, ARightLostAfterItWasAskedStillGivesEveryOutputItsName) {
  TempDir dir;
  write_file(dir / "old.txt", "old text");
  std::string said = testsupport::said_in_child([&]() -> std::string {
    int folder = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::string fault = make_output(folder, "asked.txt", "first", nullptr);
    runtime::OutputRequest request;
    request.permission_bits = 0640;
    request.replace = true;
    runtime::OutputFile fresh, replacing;
    bool opened = runtime::open_output(folder, "fresh.txt", request,
                                       runtime::OutputNaming::WhenComplete, fresh)
                      .ok() &&
                  runtime::open_output(folder, "old.txt", request,
                                       runtime::OutputNaming::WhenComplete, replacing)
                      .ok();
    if (!opened) return fault + "not opened; ";
    int reader = ::open((dir / "old.txt").c_str(), O_RDONLY);
    std::string big(100000, 'x');
    if (::write(fresh.fd, big.data(), big.size()) != ssize_t(big.size()) ||
        ::write(replacing.fd, "new text", 8) != 8) {
      return fault + "not written; ";
    }
    if (!testsupport::refuse_calls(testsupport::kNoEmptyPathLink)) return "no refusals";
    if (!runtime::finish_output(fresh, false).ok()) fault += "a new name refused; ";
    if (!runtime::finish_output(replacing, true).ok()) fault += "an existing name refused; ";
    // What the job writes after its output was named goes on where it was.
    if (::write(fresh.fd, "!", 1) != 1) fault += "the named output cannot be written; ";
    runtime::discard_output(fresh);
    runtime::discard_output(replacing);
    char old[16] = {};
    if (::pread(reader, old, sizeof old, 0) != 8 || std::string(old) != "old text") {
      fault += "the earlier reader saw the new text; ";
    }
    ::close(reader);
    // Outputs made afterwards take the staged way at once.
    runtime::OutputFile at_once;
    if (!runtime::open_output(folder, "later.txt", request, runtime::OutputNaming::AtOnce, at_once)
             .ok()) {
      fault += "a later output refused; ";
    }
    runtime::discard_output(at_once);
    ::close(folder);
    return fault;
  });
  EXPECT_EQ(said, "");
  std::string fresh = read_file(dir / "fresh.txt");
  EXPECT_TRUE(fresh == std::string(100000, 'x') + "!") << fresh.size() << " bytes, not as written";
  EXPECT_EQ(read_file(dir / "old.txt"), "new text");
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "fresh.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u & ~mask) << "the copy is wider than the output";
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"asked.txt", "fresh.txt", "later.txt", "old.txt"}))
      << "a staging name was left behind";
}

}  // namespace
