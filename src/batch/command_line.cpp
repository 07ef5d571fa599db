#include "batch/command_line.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <string_view>

#include "batch/messages.h"

namespace batch {

namespace {

constexpr const char* kVersion = "varnoke-batch 0.1";

// A PIN on the command line is visible to every user of the machine (ps,
// /proc), so an option that looks like one is refused in words.
bool names_a_pin_option(std::string_view arg) {
  return arg == "--pin" || arg.rfind("--pin=", 0) == 0;
}

void add_job_options(CLI::App& command, BatchOptions& o, bool files_after_end) {
  command.add_flag("--result-only", o.result_only,
                   "write only the result (E2_/D2_), not the intermediate file");
  command.add_flag("-f,--force", o.force, "replace outputs that already exist");
  command.add_flag("-q,--quiet", o.quiet, "say nothing but errors");
  command.add_option("-j,--jobs", o.jobs, "files worked on at once (default: processors)")
      ->check(CLI::PositiveNumber);
  command.add_option("--pin-file", o.pin_file, "read the PIN from the first line of PATH")
      ->type_name("PATH");
  command.add_option("--pin-fd", o.pin_fd, "read the PIN from file descriptor N")
      ->type_name("N")
      ->check(CLI::NonNegativeNumber);
  CLI::Option* files = command.add_option(
      "files", o.files, "files to work on; - is standard input to standard output");
  files->type_name("FILE");
  if (!files_after_end) files->required();
}

}  // namespace

ParsedCommandLine parse_command_line(int argc, const char* const* argv) {
  // Everything after the first "--" is a FILE, whatever it looks like; the
  // parser sees only what comes before it.
  int end_of_options = argc;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--") {
      end_of_options = i;
      break;
    }
  }
  std::vector<std::string> files_after_end(argv + std::min(end_of_options + 1, argc), argv + argc);

  for (int i = 1; i < end_of_options; ++i) {
    std::string_view arg = argv[i];
    if (names_a_pin_option(arg)) {
      say_error("",
                "the PIN is never taken from the command line, where other users "
                "can see it; give it on the terminal, with --pin-file or with --pin-fd");
      return {std::nullopt, kExitUsage};
    }
  }

  if (argc > 1 && argv[1][0] != '-' && std::string_view(argv[1]) != "encrypt" &&
      std::string_view(argv[1]) != "decrypt") {
    say_error("", std::string("unknown command '") + argv[1] + "' (encrypt or decrypt)");
    return {std::nullopt, kExitUsage};
  }

  BatchOptions o;
  CLI::App app{"Enciphers and deciphers text files under a PIN, from scripts.", kProgramName};
  app.set_version_flag("--version", kVersion);
  app.require_subcommand(1);
  CLI::App* encrypt = app.add_subcommand("encrypt", "write E1_ and E2_ beside each FILE");
  CLI::App* decrypt = app.add_subcommand("decrypt", "write D1_ and D2_ beside each FILE");
  add_job_options(*encrypt, o, !files_after_end.empty());
  add_job_options(*decrypt, o, !files_after_end.empty());
  app.footer(
      "The PIN is asked on the terminal, or read from --pin-file or --pin-fd.\n"
      "Exit status: 0 all done, 1 some file failed or was reported, 2 usage error.");

  try {
    app.parse(end_of_options, argv);
  } catch (const CLI::CallForHelp& e) {
    return {std::nullopt, app.exit(e)};
  } catch (const CLI::CallForAllHelp& e) {
    return {std::nullopt, app.exit(e)};
  } catch (const CLI::CallForVersion& e) {
    return {std::nullopt, app.exit(e)};
  } catch (const CLI::ParseError& e) {
    say_error("", e.what());
    say_error("", "try 'varnoke-batch --help' for more information");
    return {std::nullopt, kExitUsage};
  }

  o.command = encrypt->parsed() ? Command::Encrypt : Command::Decrypt;
  o.files.insert(o.files.end(), files_after_end.begin(), files_after_end.end());
  if (o.pin_file && o.pin_fd) {
    say_error("", "--pin-file and --pin-fd cannot be given together");
    return {std::nullopt, kExitUsage};
  }
  int stdin_files = 0;
  for (const auto& f : o.files) stdin_files += f == "-" ? 1 : 0;
  if (stdin_files > 1) {
    say_error("", "standard input (-) can be named only once");
    return {std::nullopt, kExitUsage};
  }
  if (stdin_files == 1 && o.pin_fd && *o.pin_fd == STDIN_FILENO) {
    say_error("", "--pin-fd 0 and - both want standard input");
    return {std::nullopt, kExitUsage};
  }
  if (o.jobs == 0) {
    long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    o.jobs = processors > 0 ? static_cast<int>(processors) : 1;
  }
  return {o, kExitDone};
}

}  // namespace batch
