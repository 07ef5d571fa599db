// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/output_naming.h"

#include "batch/messages.h"
#include "cipher/output_names.h"

namespace batch {

// A name counts only when it is longer than the enciphered prefix and starts with it, so a name
// that is the prefix alone is not one and stripping it always leaves at least one character.
bool named_as_enciphered(const std::string& own_name) {
  const std::string prefix = cipher::kEncipheredPrefix;
  return own_name.size() > prefix.size() && own_name.compare(0, prefix.size(), prefix) == 0;
}

// With no '/' the whole name is returned; "notes/a.txt" gives "a.txt", and "notes/" gives an empty
// name.
std::string own_name_of(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The intermediate name is set only when all outputs are asked for; otherwise it stays empty and
// no intermediate file is kept.
OutputNames output_names(Command command, const std::string& own_name, bool all_outputs) {
  if (command == Command::Encrypt) {
    return {all_outputs ? cipher::kCodePrefix + own_name : "", cipher::kEncipheredPrefix + own_name,
            false};
  }
  if (all_outputs) {
    return {cipher::kSubstitutedBackPrefix + own_name, cipher::kDecipheredPrefix + own_name, false};
  }
  // Only here is name_back true: the result is the own name with the enciphered prefix cut off.
  if (named_as_enciphered(own_name)) {
    return {"", own_name.substr(std::string(cipher::kEncipheredPrefix).size()), true};
  }
  return {"", cipher::kDecipheredPrefix + own_name, false};
}

// rfind(prefix, 0) == 0 is a starts-with test on the own name; deciphering always returns true and
// at most warns.
bool worth_working_on(const std::string& name, const BatchOptions& options) {
  if (name == "-") return true;
  std::string own = own_name_of(name);
  if (options.command == Command::Encrypt) {
    if (options.include_outputs) return true;
    for (const char* prefix :
         {cipher::kCodePrefix, cipher::kEncipheredPrefix, cipher::kSubstitutedBackPrefix}) {
      if (own.rfind(prefix, 0) == 0) {
        say_error(name, "already enciphered; skipped (--include-outputs enciphers it)");
        return false;
      }
    }
    return true;
  }
  if (!named_as_enciphered(own) && !options.quiet) {
    say_warning(shown_file_name(name) +
                ": not named E2_ as enciphered files are; deciphering it all the same");
  }
  return true;
}

}  // namespace batch
