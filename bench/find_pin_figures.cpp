// SPDX-License-Identifier: GPL-2.0-or-later
// How often find-pin ranks the right PIN first, over texts the text model
// was not trained on (scripts/text_model.py held-out DIR writes them).
// Each text gives slices of 20, 50, 200 and 1000 characters, each starting
// at a word; a slice is enciphered in memory under a PIN drawn at random
// among those whose key keeps every letter (as encrypt takes them), then
// searched. A PIN counts as first when its key's line is first: PINs that
// cut keys deciphering every file alike share one line.
//
//   find_pin_figures DIR [--slices=N] [--seed=N]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cipher/byte_runs.h"
#include "cipher/chained_passes.h"
#include "cipher/code_table.h"
#include "cipher/key_alphabets.h"
#include "cipher/pin_search.h"

namespace {

using namespace cipher;

constexpr size_t kLengths[] = {20, 50, 200, 1000};
constexpr size_t kShownLines = 10;  // as find-pin shows them

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// `length` characters of `text` from the first word at or after `offset`,
// the text repeated when it is shorter; empty when no letter is in it.
std::string slice(const std::string& text, size_t offset, size_t length) {
  while (offset > 0 && offset < text.size() && text[offset - 1] != ' ' &&
         text[offset - 1] != '\n') {
    ++offset;
  }
  if (offset >= text.size()) offset = 0;
  std::string s;
  while (s.size() < length) {
    s += text.substr(offset, length - s.size());
    offset = 0;
  }
  return std::any_of(s.begin(), s.end(), is_letter) ? s : std::string();
}

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct Tally {
  int64_t searches = 0, first = 0, shown = 0, sure = 0, sure_right = 0;
  std::vector<std::pair<double, bool>> margins;  // first over second, in nats; right first
};

double pct(int64_t a, int64_t b) {
  return b == 0 ? 0.0 : 100.0 * static_cast<double>(a) / static_cast<double>(b);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: find_pin_figures DIR [--slices=N] [--seed=N]\n");
    return 2;
  }
  int slices = 3;
  unsigned seed = 29;
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], "--slices=", 9) == 0) slices = std::atoi(argv[i] + 9);
    if (std::strncmp(argv[i], "--seed=", 7) == 0)
      seed = static_cast<unsigned>(std::atoi(argv[i] + 7));
  }
  std::vector<std::filesystem::path> paths;
  for (const auto& e : std::filesystem::directory_iterator(argv[1])) paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> texts;
  for (const auto& p : paths) {
    std::string t = read_file(p);
    if (std::count_if(t.begin(), t.end(), is_letter) >= 20) texts.push_back(std::move(t));
  }

  PinSearch search = pin_search([] {
    CodeTable t;
    build_code_table(t);
    return t;
  }());
  ByteMap code = code_pass_map(search.state);
  std::vector<ByteMap> encipher;
  std::vector<size_t> keeping;
  CipherState s = search.state;
  for (size_t k = 0; k < search.keys.size(); ++k) {
    s.active_key = search.keys[k].key;
    encipher.push_back(compose_maps(code, substitution_map(s)));
    if (!search.keys[k].loses_letters) keeping.push_back(k);
  }

  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> pick(0, keeping.size() - 1);
  std::printf("held-out texts: %zu from %s, %d slices of each per length\n\n", texts.size(),
              argv[1], slices);
  std::printf("%7s %9s %12s %14s %12s %15s\n", "length", "searches", "right first", "within ten",
              "said sure", "right when sure");
  std::vector<Tally> tallies;
  for (size_t length : kLengths) {
    Tally& t = tallies.emplace_back();
    for (const std::string& text : texts) {
      for (int i = 0; i < slices; ++i) {
        size_t offset = std::uniform_int_distribution<size_t>(0, text.size() - 1)(random);
        std::string plain = slice(text, offset, length);
        if (plain.empty()) continue;
        size_t right = keeping[pick(random)];
        std::string e2(plain.size() * kEntryBytes, '\0');
        size_t written = 0;
        map_bytes(encipher[right], bytes_of(plain), reinterpret_cast<uint8_t*>(e2.data()), written);
        e2.resize(written);
        std::vector<PinCandidate> found = find_pins(search, bytes_of(e2));
        size_t at = found.size();
        for (size_t j = 0; j < found.size(); ++j) {
          if (found[j].key == search.keys[right].key) at = std::min(at, j);
        }
        bool sure = first_stands_out(found);
        t.margins.push_back({lead_of_first(found), at == 0});
        ++t.searches;
        t.first += at == 0 ? 1 : 0;
        t.shown += at < kShownLines ? 1 : 0;
        t.sure += sure ? 1 : 0;
        t.sure_right += sure && at == 0 ? 1 : 0;
      }
    }
    std::printf("%7zu %9lld %11.2f%% %13.2f%% %11.2f%% %14.2f%%\n", length,
                static_cast<long long>(t.searches), pct(t.first, t.searches),
                pct(t.shown, t.searches), pct(t.sure, t.searches), pct(t.sure_right, t.sure));
    std::fflush(stdout);
  }
  std::printf(
      "\nright first      the right PIN's line is the first\n"
      "within ten       ... among the ten lines find-pin shows\n"
      "said sure        find-pin does not say the text is too short to tell\n"
      "right when sure  of those, the right PIN's line is the first\n");

  // How sure the ranking could be: the first's lead over the second (nats
  // over its text) that it takes to be sure, and what that would give.
  std::printf("\nlead needed to be sure (nats):  said sure / right when sure\n%7s", "length");
  const double leads[] = {2, 4, 8, 12};
  for (double lead : leads) std::printf("        %5.0f      ", lead);
  std::printf("\n");
  for (size_t i = 0; i < tallies.size(); ++i) {
    std::printf("%7zu", kLengths[i]);
    for (double lead : leads) {
      int64_t sure = 0, right = 0;
      for (auto [margin, first] : tallies[i].margins) {
        sure += margin >= lead ? 1 : 0;
        right += margin >= lead && first ? 1 : 0;
      }
      std::printf("   %6.2f%% / %6.2f%%", pct(sure, tallies[i].searches), pct(right, sure));
    }
    std::printf("\n");
  }
  return 0;
}
