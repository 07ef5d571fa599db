// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/command_line.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <iostream>
#include <string_view>
#include <tuple>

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

// The options whose values are read here, so a wrong one is said in words,
// and the flags that only matter together.
struct NumberTexts {
  std::optional<std::string> jobs;
  std::optional<std::string> pin_fd;
  std::optional<std::string> new_pin_fd;
  bool result_only = false;
};

// What every command that works on files takes; `pin` names the PIN the
// files are under now.
void add_run_options(CLI::App& command, BatchOptions& o, NumberTexts& numbers,
                     const std::string& pin = "PIN") {
  command.add_flag("-r,--recursive", o.recursive,
                   "walk each FOLDER given; symbolic links are never followed");
  command.add_flag("-q,--quiet", o.quiet, "say nothing but errors");
  command.add_flag("-v,--verbose", o.verbose,
                   "end with the summary line even when standard error is no terminal");
  command.add_option("-j,--jobs", numbers.jobs, "files worked on at once (default: processors)")
      ->type_name("N");
  command.add_option("--pin-file", o.pin_file, "read the " + pin + " from the first line of PATH")
      ->type_name("PATH");
  command.add_option("--pin-fd", numbers.pin_fd, "read the " + pin + " from file descriptor N")
      ->type_name("N");
}

// What encrypt and decrypt take besides.
void add_output_options(CLI::App& command, BatchOptions& o, NumberTexts& numbers) {
  command.add_flag("--all-outputs", o.all_outputs,
                   "write the intermediate file too, under the window's names");
  command.add_flag("--result-only", numbers.result_only, "write the result alone (the default)");
  command.add_flag("-f,--force", o.force, "replace outputs that already exist");
  command
      .add_option("-o,--output", o.output,
                  "write the result of the one FILE to PATH (- is standard output), nothing else")
      ->type_name("PATH");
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

// Every option some command takes, so one given to another is said as
// not applying there rather than as unknown.
constexpr std::string_view kKnownOptions[] = {"-r",
                                              "--recursive",
                                              "-q",
                                              "--quiet",
                                              "-v",
                                              "--verbose",
                                              "-j",
                                              "--jobs",
                                              "--pin-file",
                                              "--pin-fd",
                                              "--all-outputs",
                                              "--result-only",
                                              "-f",
                                              "--force",
                                              "-o",
                                              "--output",
                                              "--allow-loss",
                                              "--include-outputs",
                                              "--no-pin-check",
                                              "--new-pin-file",
                                              "--new-pin-fd"};

bool known_option(std::string_view option) {
  return std::find(std::begin(kKnownOptions), std::end(kKnownOptions), option) !=
         std::end(kKnownOptions);
}

// The option a word names: "--jobs=3" names --jobs, "-qf" names -q first.
std::string option_named(const std::string& word) {
  if (word.rfind("--", 0) == 0) return word.substr(0, word.find('='));
  return word.substr(0, std::min<size_t>(word.size(), 2));
}

// The parser's complaint in the house's words; `command` is the command
// given, or null.
std::string usage_message(const CLI::ParseError& e, const char* command) {
  std::string what = e.what();
  if (dynamic_cast<const CLI::RequiredError*>(&e) && what.find("subcommand") != std::string::npos) {
    return "give a command: encrypt, decrypt, rekey or find-pin";
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    size_t colon = what.find(": ");
    std::string extra = colon == std::string::npos ? what : what.substr(colon + 2);
    extra = extra.substr(0, extra.find(' '));
    if (!extra.empty() && extra[0] == '-') {
      std::string option = option_named(extra);
      if (command != nullptr && known_option(option)) {
        return option + ": does not apply to " + command;
      }
      return quoted_name(extra) + ": unknown option";
    }
    return quoted_name(extra) + ": unexpected argument";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
    size_t colon = what.find(':');
    return (colon == std::string::npos ? what : what.substr(0, colon)) + ": expects a value";
  }
  if (!what.empty()) what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
  return what;
}

// The program's own help: one screen, the commands and an example each;
// each command's --help lists its options.
constexpr const char* kProgramHelp =
    "Usage: varnoke-batch COMMAND [OPTIONS] [FILE...]\n"
    "Enciphers and deciphers text files under a four-digit PIN, from scripts.\n"
    "\n"
    "Commands:\n"
    "  encrypt   write E2_FILE beside each FILE\n"
    "  decrypt   give each E2_FILE its own name back\n"
    "  rekey     put enciphered files under a new PIN, in place\n"
    "  find-pin  list the PINs under which each FILE deciphers cleanly\n"
    "\n"
    "Examples:\n"
    "  varnoke-batch encrypt notes.txt        # writes E2_notes.txt\n"
    "  varnoke-batch decrypt E2_notes.txt     # writes notes.txt\n"
    "  varnoke-batch rekey -r letters/        # every E2_ file under letters/\n"
    "  varnoke-batch find-pin E2_notes.txt    # which PIN opens it\n"
    "\n"
    "The PIN is asked on the terminal, or read with --pin-file or --pin-fd.\n"
    "No FILE, or -, is standard input to standard output.\n"
    "Exit status: 0 all done, 1 some file failed, 2 usage error or refused PIN.\n"
    "'varnoke-batch COMMAND --help' lists the options of a command;\n"
    "'man varnoke-batch' is the manual.\n";

constexpr const char* kCommandFooter =
    "The PIN is asked on the terminal, or read from --pin-file or --pin-fd.\n"
    "Exit status: 0 all done, 1 some file failed, 2 usage error or refused PIN.\n"
    "See varnoke-batch(1).";

bool usage_error(const std::string& message) {
  say_usage_error(message);
  return false;
}

// The rules between options that the parser cannot say; false, said, when
// one is broken.
bool options_agree(BatchOptions& o, const NumberTexts& numbers) {
  if (o.all_outputs && numbers.result_only) {
    return usage_error("--all-outputs and --result-only cannot be given together");
  }
  if (o.all_outputs && o.output) {
    return usage_error("-o writes the result alone; --all-outputs cannot go with it");
  }
  o.result_only = !o.all_outputs;
  if (o.pin_file && o.pin_fd) {
    return usage_error("--pin-file and --pin-fd cannot be given together");
  }
  if (o.new_pin_file && o.new_pin_fd) {
    return usage_error("--new-pin-file and --new-pin-fd cannot be given together");
  }
  if (o.command == Command::Rekey) {
    if (o.files.empty()) return usage_error("rekey: give the FILEs to put under a new PIN");
    if (std::find(o.files.begin(), o.files.end(), "-") != o.files.end()) {
      return usage_error(
          "rekey: standard input cannot be rekeyed in place; use decrypt -o - and encrypt");
    }
  }
  if (o.files.empty()) {
    // A filter: standard input to standard output. Text typed on the
    // terminal is never what the user meant.
    if (::isatty(STDIN_FILENO)) return usage_error("give a FILE or redirect standard input");
    o.files.push_back("-");
  }
  if (o.output) {
    if (o.recursive) return usage_error("-o: takes the result of one FILE, not of a walk (-r)");
    if (o.files.size() > 1) {
      return usage_error("-o: takes the result of one FILE, not " + std::to_string(o.files.size()));
    }
    if (o.output->empty()) return usage_error("-o: expects a file name, or - for standard output");
  }
  int stdin_files = 0;
  for (const auto& f : o.files) stdin_files += f == "-" ? 1 : 0;
  if (stdin_files > 1) return usage_error("standard input (-) can be named only once");
  if (stdin_files == 1 && o.pin_fd && *o.pin_fd == STDIN_FILENO) {
    return usage_error("--pin-fd 0 and - both want standard input");
  }
  return true;
}

}  // namespace

const char* command_name(Command command) {
  switch (command) {
    case Command::Encrypt:
      return "encrypt";
    case Command::Decrypt:
      return "decrypt";
    case Command::Rekey:
      return "rekey";
    case Command::FindPin:
      return "find-pin";
  }
  return "";
}

void say_usage_error(const std::string& message) {
  say_error("", message);
  say_line(std::string("Try '") + kProgramName + " --help'.");
}

// The FILEs of a command: kept by the parser alone and taken from it once
// it is done, so a long list is held twice at most while it is parsed (the
// parser's copy of the command line included), not four times.
void add_files(CLI::App& command, const char* description) {
  command.add_option("files", CLI::callback_t{}, description)
      ->type_name("FILE")
      ->expected(CLI::detail::expected_max_vector_size);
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

  constexpr Command kCommands[] = {Command::Encrypt, Command::Decrypt, Command::Rekey,
                                   Command::FindPin};
  if (argc > 1 && argv[1][0] != '-' &&
      std::none_of(std::begin(kCommands), std::end(kCommands),
                   [&](Command c) { return std::string_view(argv[1]) == command_name(c); })) {
    say_usage_error("unknown command " + quoted_argument(argv[1]) +
                    " (encrypt, decrypt, rekey or find-pin)");
    return {std::nullopt, kExitUsage};
  }

  BatchOptions o;
  NumberTexts numbers;
  CLI::App app{"Enciphers and deciphers text files under a PIN, from scripts.", kProgramName};
  app.set_version_flag("--version", kVersion);
  app.require_subcommand(1);
  CLI::App* encrypt = app.add_subcommand("encrypt", "Writes E2_FILE beside each FILE.");
  CLI::App* decrypt = app.add_subcommand(
      "decrypt", "Gives each E2_FILE its own name back (D2_FILE for other names).");
  CLI::App* rekey = app.add_subcommand(
      "rekey", "Puts each enciphered FILE under a new PIN, replacing it in one step.");
  CLI::App* find_pin =
      app.add_subcommand("find-pin", "Lists the PINs under which each FILE deciphers cleanly.");
  for (CLI::App* command : {encrypt, decrypt}) {
    add_output_options(*command, o, numbers);
    add_run_options(*command, o, numbers);
  }
  add_run_options(*rekey, o, numbers, "old PIN");
  encrypt->add_flag("--allow-loss", o.allow_loss,
                    "a file with characters enciphering leaves out does not fail (still said)");
  encrypt->add_flag("--include-outputs", o.include_outputs,
                    "encrypt files named E1_, E2_ or D1_ too (skipped otherwise)");
  for (CLI::App* command : {decrypt, rekey}) {
    command->add_flag("--no-pin-check", o.no_pin_check,
                      "decipher files the old PIN does not fit too (with a warning)");
  }
  rekey
      ->add_option("--new-pin-file", o.new_pin_file, "read the new PIN from the first line of PATH")
      ->type_name("PATH");
  rekey->add_option("--new-pin-fd", numbers.new_pin_fd, "read the new PIN from file descriptor N")
      ->type_name("N");
  for (CLI::App* command : {encrypt, decrypt}) {
    add_files(*command, "files to work on; none, or -, is standard input to standard output");
    command->footer(kCommandFooter);
  }
  add_files(*rekey, "enciphered files, each replaced in place");
  rekey->footer(kCommandFooter);
  add_files(*find_pin, "files to search the PIN of; - is standard input");

  try {
    app.parse(end_of_options, argv);
  } catch (const CLI::CallForHelp& e) {
    if (app.get_subcommands().empty()) {
      std::cout << kProgramHelp;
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
    std::vector<CLI::App*> given = app.get_subcommands();
    say_usage_error(usage_message(e, given.empty() ? nullptr : given.front()->get_name().c_str()));
    return {std::nullopt, kExitUsage};
  }

  o.command = encrypt->parsed()   ? Command::Encrypt
              : decrypt->parsed() ? Command::Decrypt
              : rekey->parsed()   ? Command::Rekey
                                  : Command::FindPin;
  // The parser's own list of FILEs is taken over, not copied: the parser
  // holds it (a member of its own, only shown const) and is done with it.
  o.files = std::move(
      const_cast<CLI::results_t&>(app.get_subcommands().front()->get_option("files")->results()));
  o.files.insert(o.files.end(), files_after_end.begin(), files_after_end.end());
  if (numbers.jobs) {
    std::optional<int> jobs = whole_number(*numbers.jobs, 1);
    if (!jobs) {
      say_usage_error("-j: expects a whole number of jobs, 1 or more");
      return {std::nullopt, kExitUsage};
    }
    o.jobs = *jobs;
  }
  for (auto [text, number, option] :
       {std::tuple{&numbers.pin_fd, &o.pin_fd, "--pin-fd"},
        std::tuple{&numbers.new_pin_fd, &o.new_pin_fd, "--new-pin-fd"}}) {
    if (!*text) continue;
    *number = whole_number(**text, 0);
    if (!*number) {
      say_usage_error(std::string(option) + ": expects a file descriptor number, 0 or more");
      return {std::nullopt, kExitUsage};
    }
  }
  if (!options_agree(o, numbers)) return {std::nullopt, kExitUsage};
  if (o.jobs == 0) {
    long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    o.jobs = processors > 0 ? static_cast<int>(processors) : 1;
  }
  return {o, kExitDone};
}

}  // namespace batch
