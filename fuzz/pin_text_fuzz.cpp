// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the PIN as varnoke-batch reads it from a file
// descriptor and turns it into a key, under both commands. Never crashes,
// never reads past the first line's end, and what it takes is a line the
// PIN prompt would have taken.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "batch/command_line.h"
#include "batch/job_key.h"
#include "batch/job_report.h"
#include "batch/pin_source.h"
#include "runtime/run_state.h"
#include "runtime/secrets.h"

namespace {

int pin_file() {
  static int fd = ::memfd_create("pin", 0);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = pin_file();
  if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size) || ::lseek(fd, 0, SEEK_SET) != 0) {
    std::abort();
  }
  for (batch::Command command : {batch::Command::Encrypt, batch::Command::Decrypt}) {
    ::lseek(fd, 0, SEEK_SET);
    batch::PinSource source;
    source.fd = fd;
    std::optional<std::string> line;
    bool taken = batch::take_pin(source, [&](const std::string& typed) {
      line = typed;
      return true;
    });
    if (taken != line.has_value()) __builtin_trap();
    off_t read_to = ::lseek(fd, 0, SEEK_CUR);
    if (read_to > 256) __builtin_trap();  // never more than the longest line and its end
    if (!line) continue;
    if (line->empty() || line->size() > 255 || line->find('\n') != std::string::npos) {
      __builtin_trap();
    }
    std::optional<std::string> text = batch::pin_text_for(command, *line);
    if (!text) continue;
    for (char ch : *text) {
      if (static_cast<unsigned char>(ch) < 32) __builtin_trap();
    }
    if ((command == batch::Command::Encrypt) == (text->front() == '-')) __builtin_trap();
    // Enciphering takes only what the screen promises: 0000 to 2999.
    if (command == batch::Command::Encrypt &&
        (text->size() > 4 || text->find_first_not_of("0123456789") != std::string::npos ||
         (text->size() == 4 && (*text)[0] > '2'))) {
      __builtin_trap();
    }
    runtime::reset_run_state();
    batch::bind_job_reports("PIN");
    (void)batch::key_for_pin(command, *text);
    runtime::wipe(*text);
    if (!text->empty()) __builtin_trap();
  }
  return 0;
}
