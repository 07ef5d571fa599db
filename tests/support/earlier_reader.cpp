// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/earlier_reader.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr uid_t kNobodyId = 65534;

// With from_start each read uses pread at the running offset `at`, so the child sees the file from
// byte 0 wherever its descriptor stands; otherwise plain read is used until end of file and `at`
// goes unused. An error ends the loop like end of file, keeping what was read.
std::string read_all(int fd, bool from_start) {
  std::string bytes;
  char buffer[256];
  ssize_t n;
  for (off_t at = 0; (n = from_start ? ::pread(fd, buffer, sizeof buffer, at)
                                     : ::read(fd, buffer, sizeof buffer)) > 0;
       at += n) {
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

}  // namespace

EarlierReader::EarlierReader(const std::string& path, bool as_nobody) {
  int opened[2], go[2], got[2];
  if (::pipe2(opened, O_CLOEXEC) != 0) return;
  if (::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(got, O_CLOEXEC) != 0) {
    ::close(opened[0]);
    ::close(opened[1]);
    return;
  }
  // The child reports through `opened` whether its open worked, then blocks on `go` before
  // reading, and sends its bytes through `got`, whose end of file comes when the child exits.
  pid_ = ::fork();
  if (pid_ == 0) {
    // Groups and group id are dropped before the user id, because after setuid the process may no
    // longer change them.
    if (as_nobody &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyId) != 0 || ::setuid(kNobodyId) != 0)) {
      ::_exit(1);
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char ok = fd >= 0 ? 'y' : 'n';
    if (::write(opened[1], &ok, 1) != 1 || ::read(go[0], &ok, 1) != 1) ::_exit(1);
    std::string seen = fd >= 0 ? read_all(fd, true) : "";
    if (::write(got[1], seen.data(), seen.size()) < 0) ::_exit(1);
    ::_exit(0);
  }
  ::close(opened[1]);
  ::close(go[0]);
  ::close(got[1]);
  char ok = 0;
  opened_ = pid_ > 0 && ::read(opened[0], &ok, 1) == 1 && ok == 'y';
  ::close(opened[0]);
  go_ = go[1];
  got_ = got[0];
}

// go_ is closed before waiting: a child still blocked reading `go` then sees end of file and
// exits, so waitpid does not hang when read_now was never called.
EarlierReader::~EarlierReader() {
  if (go_ >= 0) ::close(go_);
  if (got_ >= 0) ::close(got_);
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

std::string EarlierReader::read_now() {
  if (go_ < 0 || ::write(go_, "x", 1) != 1) return {};
  std::string seen = read_all(got_, false);
  ::close(go_);
  go_ = -1;
  return seen;
}

}  // namespace testsupport
