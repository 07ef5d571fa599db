// The program's own logic: title screen, PIN and file prompts, jobs.
#pragma once

namespace dialogue {

// What the logic thread runs; it ends only through end_program or a stop.
[[noreturn]] void run_program();

}  // namespace dialogue
