// The files of one job: the file read, and each output written under a
// temporary name beside its final one, renamed only when the job is
// complete. An interrupted or failed job leaves no partial file and never
// destroys an existing one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "batch/command_line.h"
#include "cipher/output_names.h"

namespace batch {

struct JobOutput {
  std::string final_name;  // within the folder; empty: never kept
  std::string temp_name;   // within the folder, while the job runs
};

struct FileJob {
  std::string name;  // as given; "-" is standard input
  bool from_stdin = false;
  std::string folder;          // folder part of the name as given, with its '/'
  std::string private_folder;  // standard input only: made for this job, removed after
  int folder_fd = -1;          // the folder that holds the file and its outputs
  int source_fd = -1;
  int64_t size_bytes = 0;  // of the file read; 0 for standard input
  JobOutput middle;        // E1_/D1_
  JobOutput result;        // E2_/D2_
};

// Opens the file and its folder, checks the outputs and creates their
// temporary files with the file's permission bits. Says why and returns
// false when the file cannot be worked on.
bool prepare_job(const std::string& name, const BatchOptions& options, FileJob& job);

// The names the passes open: through /proc/self/fd, so every byte of the
// names as given reaches the file system unchanged.
cipher::JobFiles pass_files(const FileJob& job);

// Size of the intermediate file written so far; 0 when unknown.
int64_t middle_size_bytes(const FileJob& job);

// Gives the complete outputs their final names (never over an existing
// file unless `force`) and removes the rest. False, said, when a name
// cannot be given.
bool commit_job(FileJob& job, bool force);

// Removes every temporary file of the job and closes what it holds.
void discard_job(FileJob& job);

// How an output is named in messages: the folder as given, then its name.
std::string shown_name(const FileJob& job, const std::string& own_name);

}  // namespace batch
