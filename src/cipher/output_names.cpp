// SPDX-License-Identifier: GPL-2.0-or-later
#include "cipher/output_names.h"

namespace cipher {

// The name runs from the last '/' to the end: "docs/notes.txt" has its slash at 4, so its last 14
// - 5 = 9 characters give "notes.txt". A name without a slash is kept whole, and one ending in '/'
// gives an empty name.
Text own_name(const Text& file_name) {
  size_t slash = file_name.bytes.rfind('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  return runtime::right_part(file_name,
                             runtime::text_length(file_name) - static_cast<int32_t>(start));
}

// directory is the count of leading characters up to and including the last slash, so the prefix
// goes between "docs/" and "notes.txt".
Text output_name(const Text& file_name, const Text& prefix) {
  Text own = own_name(file_name);
  int32_t directory = runtime::text_length(file_name) - runtime::text_length(own);
  return runtime::concat(runtime::concat(runtime::left_part(file_name, directory), prefix), own);
}

// The fields are in JobFiles order: source, middle, result.
JobFiles encipher_files(const Text& file_name) {
  return {file_name, output_name(file_name, kCodePrefix),
          output_name(file_name, kEncipheredPrefix)};
}

JobFiles decipher_files(const Text& file_name) {
  return {file_name, output_name(file_name, kSubstitutedBackPrefix),
          output_name(file_name, kDecipheredPrefix)};
}

}  // namespace cipher
