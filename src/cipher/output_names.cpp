#include "cipher/output_names.h"

namespace cipher {

Text output_name(const Text& file_name, const Text& prefix) {
  size_t slash = file_name.bytes.rfind('/');
  size_t own_name = slash == std::string::npos ? 0 : slash + 1;
  auto directory = static_cast<int32_t>(own_name);
  return runtime::concat(
      runtime::concat(runtime::left_part(file_name, directory), prefix),
      runtime::right_part(file_name, runtime::text_length(file_name) - directory));
}

JobFiles encipher_files(const Text& file_name) {
  return {file_name, output_name(file_name, kCodePrefix),
          output_name(file_name, kEncipheredPrefix)};
}

JobFiles decipher_files(const Text& file_name) {
  return {file_name, output_name(file_name, kSubstitutedBackPrefix),
          output_name(file_name, kDecipheredPrefix)};
}

}  // namespace cipher
