// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/presenter/program_options.h"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "runtime/licence.h"

namespace platform {

namespace {

// A scale written in decimal digits alone, 1-8.
std::optional<int> scale_value(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [at, err] = std::from_chars(text.data(), end, value);
  // The check at != end rejects trailing text such as "2x" or "2.5". from_chars accepts a leading
  // '-' but no '+', so both signs are refused here. Values outside 1 to 8, such as 10, fail the
  // range check.
  if (text.empty() || err != std::errc() || at != end || text[0] == '+' || text[0] == '-' ||
      value < kLeastScale || value > kGreatestScale) {
    return std::nullopt;
  }
  return value;
}

// Leaves scale unset. answer_program_options prints the message.
ProgramOptions usage_error(std::string message) {
  return ProgramOptions{ProgramChoice::UsageError, std::nullopt, std::move(message)};
}

// Flushes straight away so the text is written before the caller returns its exit code.
void write_all(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// takes_scale picks the window wording (the --scale line, the close button, pointing to the
// terminal program); otherwise the terminal wording with Ctrl+C.
std::string help_text(const char* name, bool takes_scale) {
  const std::string n = name;
  std::string text = "Usage: " + n + (takes_scale ? " [--scale N]\n" : "\n");
  text += takes_scale ? "Enciphers and deciphers text files under a four-digit PIN, in a window.\n"
                      : "Enciphers and deciphers text files under a four-digit PIN, on a text "
                        "terminal.\n";
  text +=
      "Q at the PIN prompt, or Enter alone at the file prompt, ends the run;\n"
      "Ctrl+Break, Ctrl+Scroll Lock or ";
  text +=
      takes_scale ? "the window's close button ends it at once.\n" : "Ctrl+C ends it at once.\n";
  if (takes_scale) {
    text +=
        "  --scale N   draw the screen N times as large, 1 to 8 (default: the\n"
        "              desktop's GDK_SCALE or Xft.dpi, else 1)\n";
  }
  text +=
      "  --help      show this help and exit\n"
      "  --version   show the version and exit\n";
  text += takes_scale ? "The same program on a text terminal: varnoke-term.\n"
                      : "The same program in a window: varnoke.\n";
  text += "For scripts: varnoke-batch.  More in 'man varnoke'.\n";
  return text;
}

}  // namespace

ProgramOptions parse_program_options(std::span<const char* const> args, bool takes_scale) {
  ProgramOptions options;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i] ? args[i] : "";
    // Every argument must be an option. After "--" any further argument is unexpected, and a null
    // entry reads as empty, which is unexpected too.
    if (options_ended || arg.empty() || arg[0] != '-' || arg == "-") {
      return usage_error(std::string(arg) + ": unexpected argument");
    }
    if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help") {
      // Returning at once drops any scale read so far: "--scale 3 --help" gives Help.
      return ProgramOptions{ProgramChoice::Help, std::nullopt, {}};
    } else if (arg == "--version") {
      return ProgramOptions{ProgramChoice::Version, std::nullopt, {}};
    } else if (takes_scale && (arg == "--scale" || arg.starts_with("--scale="))) {
      std::string_view value;
      if (arg == "--scale") {
        if (i + 1 == args.size()) return usage_error("--scale: expects a value");
        // The next argument is taken as the value even when it starts with '-', so "--scale
        // --help" fails as a bad scale.
        value = args[++i] ? args[i] : "";
      } else {
        // sizeof counts the terminating NUL, hence the - 1. A repeated --scale overwrites the
        // earlier value.
        value = arg.substr(sizeof("--scale=") - 1);
      }
      options.scale = scale_value(value);
      if (!options.scale) return usage_error("--scale: expects a whole number from 1 to 8");
    } else {
      return usage_error(std::string(arg) + ": unknown option");
    }
  }
  return options;
}

std::optional<int> answer_program_options(const ProgramOptions& options, const char* name,
                                          bool takes_scale) {
  // Run returns nullopt so the caller goes on. Help and Version write to standard output and exit
  // 0; a usage error writes the message and a hint to standard error and exits 2.
  switch (options.choice) {
    case ProgramChoice::Run:
      return std::nullopt;
    case ProgramChoice::Help:
      write_all(stdout, help_text(name, takes_scale));
      return 0;
    case ProgramChoice::Version:
      write_all(stdout, std::string(name) + " " VARNOKE_VERSION "\n" VARNOKE_LICENCE_LINES "\n");
      return 0;
    case ProgramChoice::UsageError:
      write_all(stderr,
                std::string(name) + ": " + options.message + "\nTry '" + name + " --help'.\n");
      return kExitUsage;
  }
  // Reached only if choice holds a value outside the enum.
  return kExitUsage;
}

}  // namespace platform
