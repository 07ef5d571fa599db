// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogue/done_text.h"

#include "cipher/output_names.h"

namespace dialogue {

DoneText done_text(const Text& announcement, const Text& file_name, const Text& prefix) {
  // Everything of the output's name but the file's own name (folder and
  // prefix) leads.
  Text own = cipher::own_name(file_name);
  Text output = cipher::output_name(file_name, prefix);
  Text lead = runtime::left_part(output, runtime::text_length(output) - runtime::text_length(own));
  return {runtime::concat(announcement, lead), own};
}

DoneText failed_text(const Text& failure, const runtime::JobFailure& what) {
  if (runtime::text_length(what.file) == 0) return {failure, Text()};
  switch (what.loss) {
    case runtime::JobLoss::InputNotRead:
      return {runtime::concat(failure, " Cannot read: "), what.file};
    case runtime::JobLoss::OutputNotWritten:
      return {runtime::concat(failure, " Not written: "), what.file};
    case runtime::JobLoss::OutputIncomplete:
      return {runtime::concat(failure, " Incomplete: "), what.file};
    case runtime::JobLoss::None:
      break;
  }
  return {failure, Text()};
}

}  // namespace dialogue
