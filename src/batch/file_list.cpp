// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/file_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <iterator>

#include "batch/messages.h"
#include "batch/output_naming.h"
#include "cipher/output_names.h"

namespace batch {

namespace {

// A staging folder of the output module (".name.varnoke-N", ".varnoke-...")
// holds files of a job under way, never files to work on.
bool staging_folder(const std::string& own) {
  return own.size() > 1 && own[0] == '.' && own.find(".varnoke-") != std::string::npos;
}

// Said only under -v: why a file met on a walk is left alone.
void say_skipped(const BatchOptions& options, const std::string& path, const char* why) {
  if (options.verbose && !options.quiet) say_error(path, why);
}

// Whether a regular file met on a walk is one this command works on.
bool taken_on_walk(const BatchOptions& options, const std::string& path, const std::string& own) {
  if (options.command != Command::Encrypt) return named_as_enciphered(own);
  if (options.include_outputs) return true;
  for (const char* prefix :
       {cipher::kCodePrefix, cipher::kEncipheredPrefix, cipher::kSubstitutedBackPrefix}) {
    if (own.rfind(prefix, 0) == 0) {
      say_skipped(options, path, "already enciphered; skipped");
      return false;
    }
  }
  return true;
}

// Whether `path` can be opened for reading; said when not.
bool readable(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    say_error(path, system_message(errno));
    return false;
  }
  ::close(fd);
  return true;
}

// The names in the folder `path`, sorted; the folder is closed again
// before any of them is looked at, so a deep tree holds one descriptor.
bool folder_entries(const std::string& path, std::vector<std::string>& names) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* folder = fd < 0 ? nullptr : ::fdopendir(fd);
  if (folder == nullptr) {
    int err = errno;
    if (fd >= 0) ::close(fd);
    say_error(path, system_message(err));
    return false;
  }
  errno = 0;
  while (dirent* entry = ::readdir(folder)) {
    std::string own = entry->d_name;
    if (own != "." && own != "..") names.push_back(own);
  }
  int err = errno;
  ::closedir(folder);
  if (err != 0) {
    say_error(path, system_message(err));
    return false;
  }
  std::sort(names.begin(), names.end());
  return true;
}

void walk(const BatchOptions& options, const std::string& path, FileList& list) {
  std::vector<std::string> names;
  if (!folder_entries(path, names)) {
    ++list.refused;
    return;
  }
  std::string prefix = path.back() == '/' ? path : path + "/";
  for (const std::string& own : names) {
    std::string inner = prefix + own;
    struct stat st;
    if (::lstat(inner.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // gone since the folder was read
      say_error(inner, system_message(errno));
      ++list.refused;
    } else if (S_ISLNK(st.st_mode)) {
      say_skipped(options, inner, "symbolic link; not followed, skipped");
    } else if (S_ISDIR(st.st_mode)) {
      if (!staging_folder(own)) walk(options, inner, list);
    } else if (!S_ISREG(st.st_mode)) {
      say_skipped(options, inner, "not a regular file; skipped");
    } else if (taken_on_walk(options, inner, own)) {
      if (readable(inner)) {
        list.files.push_back(inner);
      } else {
        ++list.refused;
      }
    }
  }
}

}  // namespace

FileList files_to_work_on(BatchOptions& options) {
  FileList list;
  // Settled in place, so a long list of FILEs is never held twice: names kept
  // move forward over those dropped, and a folder's walk takes its place.
  std::vector<std::string>& files = list.files;
  files = std::move(options.files);
  size_t kept = 0;
  auto keep = [&](size_t i) {
    if (kept != i) files[kept] = std::move(files[i]);
    ++kept;
  };
  for (size_t i = 0, next = 1; i < files.size(); i = next, next = i + 1) {
    const std::string& name = files[i];
    if (name == "-") {
      keep(i);
      continue;
    }
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) {
      say_error(name, system_message(errno));
      ++list.refused;
    } else if (S_ISDIR(st.st_mode) && options.recursive) {
      FileList walked;
      walk(options, name, walked);
      list.refused += walked.refused;
      files.erase(files.begin() + static_cast<ptrdiff_t>(kept),
                  files.begin() + static_cast<ptrdiff_t>(i) + 1);
      files.insert(files.begin() + static_cast<ptrdiff_t>(kept),
                   std::make_move_iterator(walked.files.begin()),
                   std::make_move_iterator(walked.files.end()));
      kept += walked.files.size();
      next = kept;
    } else if (S_ISDIR(st.st_mode)) {
      say_error(name, system_message(EISDIR) + " (-r walks a folder)");
      ++list.refused;
    } else if (!S_ISREG(st.st_mode)) {
      say_error(name, "not a regular file (use - for standard input)");
      ++list.refused;
    } else if (readable(name)) {
      keep(i);
    } else {
      ++list.refused;
    }
  }
  files.resize(kept);
  return list;
}

}  // namespace batch
