// SPDX-License-Identifier: GPL-2.0-or-later
// The file-system layer: how refusals become error numbers, how typed names
// reach the file system, and the start-up helpers.
#include "runtime/file_system.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "runtime/temp_dir.h"

namespace {

using runtime::error_for;
using runtime::FsCall;
using runtime::native_name;
using runtime::Text;

// One errno from one kind of call, and the error number error_for should turn it into.
struct Refusal {
  FsCall call;
  int err;
  uint32_t expected;
};

// Open refusals use a path in an existing directory so that the ENOENT rule stays out of the way.
// ENOTDIR gives 76, permission-like errors 70, device-like errors 68, and the rest 53.
TEST(FileSystem, RefusedCallsMapToTheirErrorNumbers) {
  testing_files::TempDir dir;
  const std::string in_existing_dir = dir / "absent.txt";
  const std::string in_missing_dir = dir / "nodir/absent.txt";
  const Refusal opens[] = {
      {FsCall::OpenRead, ENOTDIR, 76},       {FsCall::OpenWrite, ENOTDIR, 76},
      {FsCall::OpenRead, EACCES, 70},        {FsCall::OpenWrite, EACCES, 70},
      {FsCall::OpenWrite, EPERM, 70},        {FsCall::OpenWrite, EROFS, 70},
      {FsCall::OpenWrite, ETXTBSY, 70},      {FsCall::OpenWrite, EISDIR, 70},
      {FsCall::OpenRead, ENXIO, 68},         {FsCall::OpenWrite, ENXIO, 68},
      {FsCall::OpenRead, ENODEV, 68},        {FsCall::OpenRead, ENOMEDIUM, 68},
      {FsCall::OpenRead, EMFILE, 53},        {FsCall::OpenRead, ENFILE, 53},
      {FsCall::OpenWrite, ENAMETOOLONG, 53}, {FsCall::OpenWrite, ELOOP, 53},
      {FsCall::OpenWrite, EIO, 53},          {FsCall::OpenWrite, ENOSPC, 53},
      {FsCall::OpenWrite, EINVAL, 53},
  };
  for (const auto& r : opens) {
    EXPECT_EQ(error_for(r.call, r.err, in_existing_dir), r.expected) << "errno " << r.err;
  }
  // A missing entry: its directory decides between the two numbers.
  EXPECT_EQ(error_for(FsCall::OpenRead, ENOENT, in_existing_dir), 53);
  EXPECT_EQ(error_for(FsCall::OpenWrite, ENOENT, in_existing_dir), 53);
  // The nodir directory does not exist, so 76; a bare name or /rootfile lies in the current
  // directory or the root, which exist, so 53.
  EXPECT_EQ(error_for(FsCall::OpenRead, ENOENT, in_missing_dir), 76);
  EXPECT_EQ(error_for(FsCall::OpenWrite, ENOENT, in_missing_dir), 76);
  EXPECT_EQ(error_for(FsCall::OpenRead, ENOENT, "bare-name.txt"), 53);
  EXPECT_EQ(error_for(FsCall::OpenRead, ENOENT, "/rootfile"), 53);

  // Reads and writes take no path: permission errors give 70 and other failures 75.
  const Refusal transfers[] = {
      {FsCall::Read, EACCES, 70}, {FsCall::Read, EPERM, 70},   {FsCall::Read, EIO, 75},
      {FsCall::Read, EAGAIN, 75}, {FsCall::Read, EISDIR, 75},  {FsCall::Write, EACCES, 70},
      {FsCall::Write, EPERM, 70}, {FsCall::Write, ENOSPC, 75}, {FsCall::Write, EFBIG, 75},
      {FsCall::Write, EPIPE, 75}, {FsCall::Write, EIO, 75},
  };
  for (const auto& r : transfers) {
    EXPECT_EQ(error_for(r.call, r.err), r.expected) << "errno " << r.err;
  }
}

// Typed names are Latin-1, so each byte of 0x80 or more becomes two UTF-8 bytes, for example 0xE9
// to C3 A9. ASCII bytes, spaces, backslashes and the empty name pass through unchanged.
TEST(FileSystem, TypedNamesAreLatinOneAndReachTheFileSystemInUtf8) {
  struct Case {
    std::string typed;
    std::string native;
  };
  const Case cases[] = {
      {"notes.txt", "notes.txt"},
      {"docs/E1_notes.txt", "docs/E1_notes.txt"},
      {"caf\xe9.txt", "caf\xc3\xa9.txt"},
      {"\x80\xa0\xbf\xc0\xff", "\xc2\x80\xc2\xa0\xc2\xbf\xc3\x80\xc3\xbf"},
      {" lead and trail ", " lead and trail "},
      {"C:\\x", "C:\\x"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto native = native_name(Text(c.typed));
    ASSERT_TRUE(native.has_value()) << c.typed;
    EXPECT_EQ(*native, c.native);
  }
  // A NUL inside the name gives no native name.
  EXPECT_FALSE(native_name(Text(std::string("a\0b", 3))).has_value());
}

// The old handlers are saved and put back at the end, so other tests in this binary keep the
// disposition they started with.
TEST(FileSystem, BrokenPipesAndSizeLimitsNoLongerEndTheProcess) {
  struct sigaction old_pipe, old_size;
  ::sigaction(SIGPIPE, nullptr, &old_pipe);
  ::sigaction(SIGXFSZ, nullptr, &old_size);
  runtime::ignore_file_signals();
  struct sigaction now;
  ::sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  ::sigaction(SIGXFSZ, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::sigaction(SIGXFSZ, &old_size, nullptr);
}

}  // namespace
