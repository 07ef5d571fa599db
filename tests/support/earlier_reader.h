// SPDX-License-Identifier: GPL-2.0-or-later
// A reader who opened an output before a job: another process (user
// nobody when the tests run as root) that opens the file now and reads it
// from its start only when told, so a test sees what such a reader gets
// once the job has written the name.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

class EarlierReader {
 public:
  // Opens `path` in the child; `as_nobody` asks for user nobody, which
  // only root can become (a child that cannot change user says so).
  EarlierReader(const std::string& path, bool as_nobody);
  ~EarlierReader();
  EarlierReader(const EarlierReader&) = delete;
  EarlierReader& operator=(const EarlierReader&) = delete;

  // Whether the child opened the file.
  bool opened() const { return opened_; }
  // What the child reads from its descriptor now, from the start.
  std::string read_now();

 private:
  pid_t pid_ = -1;
  int go_ = -1;   // one byte tells the child to read
  int got_ = -1;  // what it read, then end of file
  bool opened_ = false;
};

}  // namespace testsupport
