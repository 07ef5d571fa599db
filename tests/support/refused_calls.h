// SPDX-License-Identifier: GPL-2.0-or-later
// A file system that lacks calls, without FUSE: a seccomp filter makes the
// kernel refuse chosen calls as a file system without them would (nameless
// files, rename flags, naming a file from its descriptor, hard links), for
// the calling process and everything it starts. Irreversible: install it
// in a child, or just before exec (tests/support/refuse_calls_main.cpp).
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

enum RefusedCalls : unsigned {
  kNoNamelessFiles = 1,  // openat with O_TMPFILE: EOPNOTSUPP
  kNoRenameFlags = 2,    // renameat2 with RENAME_NOREPLACE or RENAME_EXCHANGE: EINVAL
  kNoEmptyPathLink = 4,  // linkat with AT_EMPTY_PATH: ENOENT, as without CAP_DAC_READ_SEARCH
  kNoHardLinks = 8,      // link, linkat: EPERM, as on FAT and exFAT
};

// "tmpfile,rename-flags,empty-path-link,hard-links" (any of them) as flags;
// 0 for an unknown word.
inline unsigned refused_calls_from(const std::string& words) {
  unsigned flags = 0;
  size_t start = 0;
  while (start <= words.size()) {
    size_t comma = words.find(',', start);
    std::string word =
        words.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (word == "tmpfile") {
      flags |= kNoNamelessFiles;
    } else if (word == "rename-flags") {
      flags |= kNoRenameFlags;
    } else if (word == "empty-path-link") {
      flags |= kNoEmptyPathLink;
    } else if (word == "hard-links") {
      flags |= kNoHardLinks;
    } else {
      return 0;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return flags;
}

// Installs the filter; false where this machine's architecture is not known
// here or the kernel refuses it.
inline bool refuse_calls(unsigned flags) {
#if defined(__x86_64__)
  constexpr uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr uint32_t arch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  std::vector<sock_filter> program;
  auto add = [&](sock_filter f) { program.push_back(f); };
  const sock_filter load_nr = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
  add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0));
  add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  add(load_nr);
  // The call `nr` is refused with `err` when its argument `arg` (low 32
  // bits) has a bit of `mask`; mask 0 refuses it always.
  auto refuse = [&](long nr, unsigned arg, uint32_t mask, int err) {
    if (mask == 0) {
      add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 1));
      add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(err)));
      return;
    }
    add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 4));
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                 static_cast<uint32_t>(offsetof(seccomp_data, args) + arg * sizeof(uint64_t))));
    add(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, mask, 0, 1));
    add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(err)));
    add(load_nr);
  };
  constexpr uint32_t tmpfile_bit = O_TMPFILE & ~O_DIRECTORY;
  if (flags & kNoNamelessFiles) {
    refuse(SYS_openat, 2, tmpfile_bit, EOPNOTSUPP);
#ifdef SYS_open
    refuse(SYS_open, 1, tmpfile_bit, EOPNOTSUPP);
#endif
  }
  if (flags & kNoRenameFlags) refuse(SYS_renameat2, 4, 0xFFFFFFFFu, EINVAL);
  if (flags & kNoHardLinks) {
    refuse(SYS_linkat, 0, 0, EPERM);
#ifdef SYS_link
    refuse(SYS_link, 0, 0, EPERM);
#endif
  }
  if (flags & kNoEmptyPathLink) refuse(SYS_linkat, 4, AT_EMPTY_PATH, ENOENT);
  add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) == 0;
}

}  // namespace testsupport
