// SPDX-License-Identifier: GPL-2.0-or-later
// Every output file of the three programs is made here, and only here.
//
// An output is always a new file (a new inode) of the runner's own, locked
// (flock, exclusive) from its creation on: an existing name is replaced,
// never emptied and written in place, so nobody who opened the old file
// before the job ever reads the new text. What stands at the name must be
// the runner's own regular file or a symbolic link (replaced, never
// followed); a FIFO, socket, device, folder or another user's file is
// refused and nothing is written. A file another job holds (its lock) is
// refused too.
//
// The new file is made nameless (O_TMPFILE, named with linkat and
// AT_EMPTY_PATH) where the file system and the kernel allow it, otherwise
// by an exclusive create in a staging folder. A staging folder is hidden,
// beside the final name, the runner's own with mode 0700 and reached only
// through its descriptor, so nobody else can swap what it holds. A name that
// exists is replaced by one exchange (RENAME_EXCHANGE) with the output in
// its staging folder, after which what it displaced is looked at there and
// put back when it was not the runner's to replace; without exchange, by a
// plain rename after a last look. A staging folder left behind by a process
// that was killed is removed by the next output of the same name (of a run
// sharing a StagingScan: the next whose scan of the folder finds it), and
// only once no process holds the lock taken when its file was created.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

#include "runtime/file_system.h"

namespace runtime {

// When the new file takes its final name.
enum class OutputNaming {
  AtOnce,        // before the first byte: a stopped job keeps what it wrote
  WhenComplete,  // by finish_output; until then it has none anybody can use
};

enum class OutputRefusal {
  None,
  InTheWay,  // not the runner's own regular file or a link: `what` says what
  Exists,    // an entry stands at the name and replacing was not asked
  Busy,      // another job holds the file at the name
  Replaced,  // another process swapped a name under the output
  System,    // a call was refused: `err`
};

struct OutputOutcome {
  OutputRefusal refusal = OutputRefusal::None;
  int err = 0;       // errno, for System
  std::string what;  // for InTheWay: "a FIFO", "a socket", "a device", ...
  bool ok() const { return refusal == OutputRefusal::None; }
};

// The staging leftovers of one folder, for a run that makes many outputs
// there: after its first few outputs (each looked for name by name) the
// folder is read once, and from then on an output's staging names are
// looked at only when that read found them. A leftover of a run killed
// after the read is removed by the next run. A folder that cannot be read
// is looked at name by name. Shared by any number of threads.
struct StagingScan {
  std::mutex lock;
  int outputs = 0;                 // asked for in the folder so far
  bool read = false;               // `found` holds what the read found
  bool unreadable = false;         // the read failed: name by name
  std::vector<std::string> found;  // staging names in the folder, not yet removed
};

struct OutputRequest {
  mode_t permission_bits = 0666;  // of the new file; the umask still applies
  bool replace = false;           // an existing entry may be replaced
  std::vector<FileId> inputs;     // files this process reads: never locked here
  bool keep_read_only = false;    // a file its owner may not write is refused (System, EACCES)
  StagingScan* scan = nullptr;    // the folder's, when a run shares one; else name by name
};

struct OutputFile {
  int folder_fd = -1;   // not owned: the folder that holds the name
  std::string name;     // the final name within the folder
  int fd = -1;          // the new file, open for reading and writing, locked
  std::string staging;  // the hidden staging folder that holds it, while one does
  int staging_fd = -1;  // that folder, owned
  bool named = false;   // it stands at its final name
};

// Makes a new output for `name` in the folder. With AtOnce it stands at its
// name on return; with WhenComplete, finish_output names it. On refusal
// nothing has been created, replaced or written, and `out` holds nothing.
OutputOutcome open_output(int folder_fd, const std::string& name, const OutputRequest& request,
                          OutputNaming naming, OutputFile& out);

// Gives a complete output its final name, replacing what stands there only
// when `replace`; the descriptor stays open. On refusal the output keeps no
// name (discard_output removes what is left).
OutputOutcome finish_output(OutputFile& out, bool replace);

// Removes the output's staging name, if it still has one, and closes it.
void discard_output(OutputFile& out);

// Closes the output's descriptor and forgets it, removing nothing: for a
// process that shares the descriptor but works on something else.
void forget_output(OutputFile& out);

// What `open_output` would refuse at the name now, without making anything.
OutputOutcome check_output_name(int folder_fd, const std::string& name, bool replace);

// A nameless scratch file in the folder (or, where it cannot be, in
// memory), never given a name: 0 and the descriptor, else errno.
int open_scratch(int folder_fd, mode_t permission_bits, int& fd);

// A nameless scratch file in memory only, for what must never reach a disk:
// 0 and the descriptor, else errno.
int open_memory_scratch(int& fd);

// The streams' output open of an output its job was handed (made here by
// open_output or open_scratch): `handed` itself, emptied, and never closed
// by the streams. 0 and `handed`, or the run-time error number of a refusal.
int32_t fs_open_handed_output(int handed, int& fd);

// The streams' output open of a typed name: a new file named at once, with
// the run-time error number of a refusal (70 for what is in the way or
// held by another job), or 0 and the descriptor.
int32_t fs_open_output(const Text& name, const OutputRule& rule, int& fd);

}  // namespace runtime
