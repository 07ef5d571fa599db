#include "dialogue/done_text.h"

#include "cipher/output_names.h"

namespace dialogue {

DoneText done_text(const Text& announcement, const Text& file_name, const Text& prefix) {
  // The output's own name is whatever follows the last '/' of the typed
  // name; the rest of the output's name (folder and prefix) leads.
  size_t slash = file_name.bytes.rfind('/');
  auto own_length = static_cast<int32_t>(
      slash == std::string::npos ? file_name.bytes.size() : file_name.bytes.size() - slash - 1);
  Text output = cipher::output_name(file_name, prefix);
  Text lead = runtime::left_part(output, runtime::text_length(output) - own_length);
  return {runtime::concat(announcement, lead), runtime::right_part(file_name, own_length)};
}

}  // namespace dialogue
