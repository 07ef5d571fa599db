// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/command_line.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <iostream>
#include <string_view>

#include "batch/messages.h"
#include "runtime/licence.h"

namespace batch {

namespace {

constexpr const char* kVersion = "varnoke-batch " VARNOKE_VERSION "\n" VARNOKE_LICENCE_LINES;

// A PIN on the command line is visible to every user of the machine (ps,
// /proc), so an option that looks like one is refused in words.
bool names_a_pin_option(std::string_view arg) {
  return arg == "--pin" || arg.rfind("--pin=", 0) == 0;
}

// The options whose values are read here, so a wrong one is said in words.
struct NumberTexts {
  std::optional<std::string> jobs;
  std::optional<std::string> pin_fd;
};

void add_job_options(CLI::App& command, BatchOptions& o, NumberTexts& numbers) {
  command.add_flag("--result-only", o.result_only,
                   "write only the result (E2_/D2_), not the intermediate file");
  command.add_flag("-f,--force", o.force, "replace outputs that already exist");
  command.add_flag("-q,--quiet", o.quiet, "say nothing but errors");
  command.add_flag("-v,--verbose", o.verbose,
                   "end with the summary line even when standard error is no terminal");
  command.add_flag("--allow-loss", o.allow_loss,
                   "a file with characters enciphering leaves out does not fail (still said)");
  command.add_flag("--include-outputs", o.include_outputs,
                   "encrypt files named E1_, E2_ or D1_ too (skipped otherwise)");
  command.add_option("-j,--jobs", numbers.jobs, "files worked on at once (default: processors)")
      ->type_name("N");
  command
      .add_option("-o,--output", o.output,
                  "write the result of the one FILE to PATH (- is standard output), nothing else")
      ->type_name("PATH");
  command.add_option("--pin-file", o.pin_file, "read the PIN from the first line of PATH")
      ->type_name("PATH");
  command.add_option("--pin-fd", numbers.pin_fd, "read the PIN from file descriptor N")
      ->type_name("N");
  command
      .add_option("files", o.files,
                  "files to work on; none, or -, is standard input to standard output")
      ->type_name("FILE");
}

// A whole number of at least `least` written in decimal digits alone.
std::optional<int> whole_number(const std::string& text, int least) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [at, err] = std::from_chars(text.data(), end, value);
  if (text.empty() || err != std::errc() || at != end || text[0] == '-' || text[0] == '+' ||
      value < least) {
    return std::nullopt;
  }
  return value;
}

// An argument in single quotes as typed, or in the shell's quoting when it
// holds what no terminal should be sent.
std::string quoted_argument(const std::string& arg) {
  std::string shown = quoted_name(arg);
  return shown == arg ? "'" + arg + "'" : shown;
}

// The parser's complaint in the house's words.
std::string usage_message(const CLI::ParseError& e) {
  std::string what = e.what();
  if (dynamic_cast<const CLI::RequiredError*>(&e) && what.find("subcommand") != std::string::npos) {
    return "give a command: encrypt, decrypt or find-pin";
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    size_t colon = what.find(": ");
    std::string extra = colon == std::string::npos ? what : what.substr(colon + 2);
    extra = extra.substr(0, extra.find(' '));
    if (!extra.empty() && extra[0] == '-') return quoted_name(extra) + ": unknown option";
    return quoted_name(extra) + ": unexpected argument";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
    size_t colon = what.find(':');
    return (colon == std::string::npos ? what : what.substr(0, colon)) + ": expects a value";
  }
  if (!what.empty()) what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
  return what;
}

}  // namespace

void say_usage_error(const std::string& message) {
  say_error("", message);
  say_line(std::string("Try '") + kProgramName + " --help'.");
}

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
      say_usage_error(
          "the PIN is never taken from the command line, where other users "
          "can see it; give it on the terminal, with --pin-file or with --pin-fd");
      return {std::nullopt, kExitUsage};
    }
  }

  if (argc > 1 && argv[1][0] != '-' && std::string_view(argv[1]) != "encrypt" &&
      std::string_view(argv[1]) != "decrypt" && std::string_view(argv[1]) != "find-pin") {
    say_usage_error("unknown command " + quoted_argument(argv[1]) +
                    " (encrypt, decrypt or find-pin)");
    return {std::nullopt, kExitUsage};
  }

  BatchOptions o;
  NumberTexts numbers;
  CLI::App app{"Enciphers and deciphers text files under a PIN, from scripts.", kProgramName};
  app.set_version_flag("--version", kVersion);
  app.require_subcommand(1);
  CLI::App* encrypt =
      app.add_subcommand("encrypt", "write E1_ and E2_ beside each FILE (the result alone for -)");
  CLI::App* decrypt =
      app.add_subcommand("decrypt", "write D1_ and D2_ beside each FILE (the result alone for -)");
  add_job_options(*encrypt, o, numbers);
  add_job_options(*decrypt, o, numbers);
  decrypt->add_flag("--no-pin-check", o.no_pin_check,
                    "decipher files the PIN does not fit too (with a warning)");
  CLI::App* find_pin =
      app.add_subcommand("find-pin", "list the PINs under which each FILE deciphers cleanly");
  find_pin->add_option("files", o.files, "files to search the PIN of; - is standard input")
      ->type_name("FILE");
  app.footer(
      "Usage: varnoke-batch encrypt|decrypt [OPTIONS] [FILE...]\n"
      "       varnoke-batch find-pin [FILE...]\n"
      "The PIN is asked on the terminal, or read from --pin-file or --pin-fd;\n"
      "find-pin needs none.\n"
      "Exit status: 0 all done, 1 some file failed or was reported, 2 usage error.");

  try {
    app.parse(end_of_options, argv);
  } catch (const CLI::CallForHelp& e) {
    // The program's own help lists every subcommand with its options.
    if (app.get_subcommands().empty()) {
      std::cout << app.help("", CLI::AppFormatMode::All);
      return {std::nullopt, kExitDone};
    }
    return {std::nullopt, app.exit(e)};
  } catch (const CLI::CallForAllHelp& e) {
    return {std::nullopt, app.exit(e)};
  } catch (const CLI::CallForVersion&) {
    // Unflushed, so a refused write is seen, with its reason, at the end.
    std::cout << kVersion << '\n';
    return {std::nullopt, kExitDone};
  } catch (const CLI::ParseError& e) {
    say_usage_error(usage_message(e));
    return {std::nullopt, kExitUsage};
  }

  o.command = encrypt->parsed()   ? Command::Encrypt
              : decrypt->parsed() ? Command::Decrypt
                                  : Command::FindPin;
  o.files.insert(o.files.end(), files_after_end.begin(), files_after_end.end());
  if (numbers.jobs) {
    std::optional<int> jobs = whole_number(*numbers.jobs, 1);
    if (!jobs) {
      say_usage_error("-j: expects a whole number of jobs, 1 or more");
      return {std::nullopt, kExitUsage};
    }
    o.jobs = *jobs;
  }
  if (numbers.pin_fd) {
    o.pin_fd = whole_number(*numbers.pin_fd, 0);
    if (!o.pin_fd) {
      say_usage_error("--pin-fd: expects a file descriptor number, 0 or more");
      return {std::nullopt, kExitUsage};
    }
  }
  if (o.pin_file && o.pin_fd) {
    say_usage_error("--pin-file and --pin-fd cannot be given together");
    return {std::nullopt, kExitUsage};
  }
  if (o.files.empty()) {
    // A filter: standard input to standard output. Text typed on the
    // terminal is never what the user meant.
    if (::isatty(STDIN_FILENO)) {
      say_usage_error("give a FILE or redirect standard input");
      return {std::nullopt, kExitUsage};
    }
    o.files.push_back("-");
  }
  if (o.output) {
    if (o.files.size() > 1) {
      say_usage_error("-o: takes the result of one FILE, not " + std::to_string(o.files.size()));
      return {std::nullopt, kExitUsage};
    }
    if (o.output->empty()) {
      say_usage_error("-o: expects a file name, or - for standard output");
      return {std::nullopt, kExitUsage};
    }
    o.result_only = true;
  }
  int stdin_files = 0;
  for (const auto& f : o.files) stdin_files += f == "-" ? 1 : 0;
  if (stdin_files > 1) {
    say_usage_error("standard input (-) can be named only once");
    return {std::nullopt, kExitUsage};
  }
  if (stdin_files == 1 && o.pin_fd && *o.pin_fd == STDIN_FILENO) {
    say_usage_error("--pin-fd 0 and - both want standard input");
    return {std::nullopt, kExitUsage};
  }
  if (o.jobs == 0) {
    long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    o.jobs = processors > 0 ? static_cast<int>(processors) : 1;
  }
  return {o, kExitDone};
}

}  // namespace batch
