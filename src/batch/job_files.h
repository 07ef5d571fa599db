// SPDX-License-Identifier: GPL-2.0-or-later
// The files of one job: the file read, and each output made by the
// run-time's output module as a new file given its final name only when the
// job is complete. Nothing is ever reopened by name, an interrupted or failed
// job leaves no partial file, and only the runner's own regular file (or a
// link, never followed) is ever replaced.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "batch/command_line.h"
#include "cipher/output_names.h"
#include "runtime/output_file.h"

namespace cipher {
struct ChainedPasses;
}

namespace batch {

struct JobOutput {
  std::string final_name;    // within the folder; empty: never kept
  runtime::OutputFile file;  // open for reading and writing while the job runs
};

// The folder that the outputs of consecutive files go to, opened once for
// them all, with the output module's look for staging leftovers there.
struct OutputFolder {
  OutputFolder() = default;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  ~OutputFolder();
  std::string path;  // as opened
  int fd = -1;       // owned
  runtime::StagingScan scan;
};

struct FileJob {
  std::string name;  // as given; "-" is standard input
  bool from_stdin = false;
  int result_stream = -1;   // the result goes to this stream as it comes; nothing is named
  std::string stream_name;  // how messages name that stream
  std::string folder;       // folder part of the name as given, with its '/'
  int folder_fd = -1;       // the folder that holds the file and its outputs (`outputs_in`'s)
  std::shared_ptr<OutputFolder> outputs_in;
  int source_fd = -1;      // none for standard input, which is read as it comes
  int64_t size_bytes = 0;  // of the file read; 0 for standard input
  JobOutput middle;        // E1_/D1_
  JobOutput result;        // E2_/D2_
  // The run's tables for its key and direction, built once for all its
  // files; none: the job builds its own.
  const cipher::ChainedPasses* chain = nullptr;
};

// Opens the file and its folder, checks the outputs and creates their
// files with the file's permission bits. Says why and returns false when
// the file cannot be worked on. Standard input has no files but the result
// that -o names. `last`, when given, is the folder of the run's previous
// file: taken again when this file's outputs go to the same path, and
// replaced by this file's folder otherwise.
bool prepare_job(const std::string& name, const BatchOptions& options, FileJob& job,
                 std::shared_ptr<OutputFolder>* last = nullptr);

// The files the passes open: the descriptors opened here, each with the
// name messages give it, so the passes never open anything by name.
cipher::JobFiles job_files_of(const FileJob& job);

// Size of the intermediate file written so far; 0 when unknown.
int64_t middle_size_bytes(const FileJob& job);

// Gives the complete outputs their final names (never over an existing
// entry unless `force`, and never over anything but the runner's own
// regular file or a link) and removes the rest. False, said, when a name
// cannot be given.
bool commit_job(FileJob& job, bool force);

// Removes every temporary file of the job and closes what it holds.
void discard_job(FileJob& job);

// Descriptors a job holds at most: the folder, the file read, two outputs.
// (A run holds one folder more: its last.)
inline constexpr int kDescriptorsPerJob = 4;

// How an output is named in messages: the folder as given, then its name.
std::string shown_name(const FileJob& job, const std::string& own_name);

}  // namespace batch
