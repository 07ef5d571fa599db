// SPDX-License-Identifier: GPL-2.0-or-later
// How well the fit rule tells a wrong PIN, and how well the PIN search names
// the right one, over the whole PIN range and a corpus of real texts: the
// licence texts of the machine, the project's README and manual pages, the
// first licence with CR/LF line ends, and random printable ASCII. Each text
// is cut into slices of 20, 50, 200, 1000 and 64000 characters (repeated
// when shorter), enciphered in memory under PINs drawn at random, and
// deciphered under every PIN 0000-2999 (the negative forms cut the same
// keys, which the first section checks). A second section damages the
// enciphered slices at random (bytes changed, added, removed) and prints
// the share of damaged-looking characters that right and wrong PINs show,
// and what the fit rule makes of them.
//
//   pin_fit_figures [--slices=N] [--seed=N] [--damage-only]
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cipher/byte_runs.h"
#include "cipher/chained_passes.h"
#include "cipher/code_table.h"
#include "cipher/key_alphabets.h"
#include "cipher/key_check.h"
#include "cipher/key_cut.h"
#include "cipher/pin_fit.h"
#include "cipher/pin_search.h"

namespace {

using namespace cipher;

constexpr size_t kLengths[] = {20, 50, 200, 1000, 64000};

struct CorpusText {
  std::string name;
  std::string bytes;
};

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<CorpusText> corpus(std::mt19937& random) {
  std::vector<CorpusText> texts;
  std::set<std::filesystem::path> seen;
  std::vector<std::filesystem::path> licences;
  for (const auto& e : std::filesystem::directory_iterator("/usr/share/common-licenses")) {
    licences.push_back(e.path());
  }
  std::sort(licences.begin(), licences.end());
  for (const auto& p : licences) {
    if (!seen.insert(std::filesystem::canonical(p)).second) continue;
    texts.push_back({p.filename().string(), read_file(p)});
  }
  std::filesystem::path source = VARNOKE_SOURCE_DIR;
  texts.push_back({"README.md", read_file(source / "README.md")});
  for (const char* page : {"doc/varnoke.1", "doc/varnoke-term.1", "doc/varnoke-batch.1"}) {
    texts.push_back({page, read_file(source / page)});
  }
  std::string crlf;
  for (char c : texts.front().bytes) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  texts.push_back({texts.front().name + " (CR/LF)", crlf});
  for (int i = 0; i < 3; ++i) {
    std::string r(64000, ' ');
    std::uniform_int_distribution<int> printable(32, 126);
    for (char& c : r) c = static_cast<char>(printable(random));
    texts.push_back({"random printable " + std::to_string(i + 1), r});
  }
  return texts;
}

// `length` characters of `text` from `offset`, the text repeated as needed.
std::string slice(const std::string& text, size_t offset, size_t length) {
  std::string s;
  while (s.size() < length) {
    s += text.substr(offset % text.size(), length - s.size());
    offset = 0;
  }
  return s;
}

struct Keys {
  CipherState state;
  FitRule rule;
  std::vector<PinCandidate> keys;  // with their PINs
  std::vector<ByteMap> inverse;
  std::vector<ByteMap> encipher;
  std::vector<size_t> keeping;  // indexes of keys that keep letters
};

Keys all_keys() {
  Keys k;
  build_code_table(k.state.code_table);
  build_key_alphabets(k.state.key_alphabets);
  k.rule = fit_rule(k.state.code_table);
  k.keys = every_key(k.state);
  ByteMap code = code_pass_map(k.state);
  CipherState s = k.state;
  for (size_t i = 0; i < k.keys.size(); ++i) {
    s.active_key = k.keys[i].key;
    k.inverse.push_back(inverse_substitution_map(s));
    k.encipher.push_back(compose_maps(code, substitution_map(s)));
    if (!k.keys[i].loses_letters) k.keeping.push_back(i);
  }
  return k;
}

std::string encipher(const ByteMap& map, const std::string& text) {
  std::string out(text.size() * kEntryBytes, '\0');
  size_t written = 0;
  map_bytes(map, {reinterpret_cast<const uint8_t*>(text.data()), text.size()},
            reinterpret_cast<uint8_t*>(out.data()), written);
  out.resize(written);
  return out;
}

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The verdict, counting only until more is wrong than the whole block may
// show; for a key that loses letters, what the count would say of a key
// that keeps them.
Fit verdict(const Keys& k, size_t key, std::span<const uint8_t> e2) {
  FitCount count;
  constexpr size_t kChunk = 256;
  FitCount whole_block;
  whole_block.characters = static_cast<int64_t>(e2.size());
  whole_block.varied = whole_block.characters;
  whole_block.letters_seen = ~0U;
  const int64_t most = damage_tolerated(whole_block);
  for (size_t at = 0; at < e2.size(); at += kChunk) {
    FitCount part =
        count_block(k.inverse[key], k.rule, e2.subspan(at, std::min(kChunk, e2.size() - at)));
    // Chunks are counted apart, so a pair across their border is not seen.
    count.pairs += part.pairs;
    count.bad_pairs += part.bad_pairs;
    count.letters += part.letters;
    count.bad_letters += part.bad_letters;
    // A damaged place across a border counts twice: for wrong keys only.
    count.damaged += part.damaged;
    count.characters += part.characters;
    count.letters_seen |= part.letters_seen;
    count.varied += part.varied;
    if (damaged_characters(count) > most) break;
  }
  return judge_count(count);
}

// `e2` with `n` random bytes changed, added or removed, one kind drawn for
// each; a changed byte takes another value. A byte 26 is never put in: it
// ends the file there, damaged or not.
std::string damage(std::mt19937& random, std::string e2, int64_t n) {
  std::uniform_int_distribution<int> kind(0, 2);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int64_t i = 0; i < n && !e2.empty(); ++i) {
    size_t at = std::uniform_int_distribution<size_t>(0, e2.size() - 1)(random);
    switch (kind(random)) {
      case 0: {
        char was = e2[at];
        while (e2[at] == was || e2[at] == 26) e2[at] = static_cast<char>(byte(random));
        break;
      }
      case 1: {
        int b = byte(random);
        while (b == 26) b = byte(random);
        e2.insert(e2.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(b));
        break;
      }
      default:
        e2.erase(at, 1);
    }
  }
  return e2;
}

double share_of(const FitCount& c) {
  return c.characters == 0
             ? 0.0
             : static_cast<double>(damaged_characters(c)) / static_cast<double>(c.characters);
}

// The value below which `fraction` of the sorted `v` lies.
double quantile(const std::vector<double>& v, double fraction) {
  if (v.empty()) return 0;
  auto i = static_cast<size_t>(fraction * static_cast<double>(v.size() - 1));
  return v[i];
}

// Damaged-looking characters per character, under right PINs on damaged
// slices and under wrong PINs (keys that keep letters) on whole ones, and
// the fit rule's verdicts on both.
void damage_figures(const Keys& k, const std::vector<CorpusText>& texts, int slices,
                    std::mt19937& random) {
  constexpr size_t kDamageLengths[] = {200, 1000, 64000};
  constexpr int64_t kTolerances[] = {5, 7, 10, 15, 20};  // per thousand, for comparison
  std::printf(
      "\nDamage: each slice's E2_ bytes with 0.5 %% of them (at least one) changed, added or\n"
      "removed at random, under every PIN that may encipher; wrong PINs on undamaged slices.\n"
      "Shares are damaged places (bad pairs and letters in no code up to the next byte that\n"
      "puts the pairing back in step) per character; the rule in use tolerates %lld per\n"
      "thousand varied characters (unlike the one two before) from %lld of them on, in text\n"
      "of %d different letters or more.\n\n",
      static_cast<long long>(kDamagePerThousand),
      static_cast<long long>(kCharactersToTolerateDamage), kLettersToTolerateDamage);
  std::printf("%7s %8s %10s %10s %10s %8s %11s %11s %11s %11s %14s %8s\n", "length", "damaged",
              "right max", "right 99.9", "one: max", "one: 2+", "wrong min", "wrong 0.01%",
              "wrong 0.1%", "wrong 1%", "right refused", "judged");
  std::uniform_int_distribution<size_t> pick_keeping(0, k.keeping.size() - 1);
  std::vector<std::string> rows;
  for (size_t length : kDamageLengths) {
    int n_slices = length >= 64000 ? 1 : slices;
    int64_t n_damage = std::max<int64_t>(1, static_cast<int64_t>(length) * 5 / 1000);
    std::vector<double> right, one, wrong;
    std::vector<FitCount> right_counts, wrong_counts;
    std::vector<int64_t> wrong_pins;  // PINs that cut each wrong key
    int64_t one_twice = 0;            // single damaged bytes that look like two
    for (const CorpusText& t : texts) {
      for (int i = 0; i < n_slices; ++i) {
        size_t offset = std::uniform_int_distribution<size_t>(0, t.bytes.size() - 1)(random);
        std::string text = slice(t.bytes, offset, length);
        for (size_t key : k.keeping) {
          std::string e2 = encipher(k.encipher[key], text);
          FitCount c = count_block(k.inverse[key], k.rule, bytes_of(damage(random, e2, n_damage)));
          right.push_back(share_of(c));
          right_counts.push_back(c);
          FitCount single = count_block(k.inverse[key], k.rule, bytes_of(damage(random, e2, 1)));
          one.push_back(share_of(single));
          one_twice += damaged_characters(single) > 1 ? 1 : 0;
        }
        for (int r = 0; r < 3; ++r) {
          size_t right_key = k.keeping[pick_keeping(random)];
          std::string e2 = encipher(k.encipher[right_key], text);
          for (size_t key : k.keeping) {
            if (key == right_key) continue;
            FitCount c = count_block(k.inverse[key], k.rule, bytes_of(e2));
            wrong.push_back(share_of(c));
            wrong_counts.push_back(c);
            wrong_pins.push_back(static_cast<int64_t>(k.keys[key].pins.size()));
          }
        }
      }
    }
    // Damage can leave fewer characters than the rule tolerates damage in
    // (a byte removed from 200), and some text repeats too few letters:
    // those are judged as undamaged files are.
    int64_t refused = 0, judged = 0;
    for (const FitCount& c : right_counts) {
      if (!damage_can_be_told(c)) continue;
      ++judged;
      refused += judge_count(c) == Fit::DoesNotFit ? 1 : 0;
    }
    std::vector<double> sorted_right = right, sorted_wrong = wrong;
    std::sort(sorted_right.begin(), sorted_right.end());
    std::sort(sorted_wrong.begin(), sorted_wrong.end());
    std::printf(
        "%7zu %8lld %9.2f%% %9.2f%% %9.2f%% %7.3f%% %10.2f%% %10.2f%% %10.2f%% %10.2f%% %13.4f%% "
        "%7.2f%%\n",
        length, static_cast<long long>(n_damage), 100 * sorted_right.back(),
        100 * quantile(sorted_right, 0.999), 100 * *std::max_element(one.begin(), one.end()),
        100.0 * static_cast<double>(one_twice) / static_cast<double>(one.size()),
        100 * sorted_wrong.front(), 100 * quantile(sorted_wrong, 0.0001),
        100 * quantile(sorted_wrong, 0.001), 100 * quantile(sorted_wrong, 0.01),
        100.0 * static_cast<double>(refused) / static_cast<double>(judged),
        100.0 * static_cast<double>(judged) / static_cast<double>(right_counts.size()));
    std::fflush(stdout);
    // What other tolerances would make of the same counts.
    std::string row = std::to_string(length) + ":";
    for (int64_t per_thousand : kTolerances) {
      int64_t caught = 0, right_refused = 0;
      auto tolerated = [&](const FitCount& c) {
        int64_t most = damage_tolerated(c) == 0 ? 0 : c.varied * per_thousand / 1000;
        return damaged_characters(c) <= most;
      };
      int64_t wrong_total = 0;
      for (size_t w = 0; w < wrong_counts.size(); ++w) {
        caught += tolerated(wrong_counts[w]) ? 0 : wrong_pins[w];
        wrong_total += wrong_pins[w];
      }
      for (const FitCount& c : right_counts) {
        if (damage_can_be_told(c)) right_refused += tolerated(c) ? 0 : 1;
      }
      char cell[96];
      std::snprintf(cell, sizeof cell, "  %lld/1000: wrong caught %.3f%%, right refused %.4f%%",
                    static_cast<long long>(per_thousand),
                    100.0 * static_cast<double>(caught) / static_cast<double>(wrong_total),
                    100.0 * static_cast<double>(right_refused) / static_cast<double>(judged));
      row += std::string("\n  ") + cell;
    }
    rows.push_back(row);
  }
  std::printf(
      "\nright max      the highest share under the right PIN, 0.5 %% damaged (right 99.9: "
      "the 99.9th\n               percentile; one: max, one damaged byte)\n"
      "wrong min      the lowest share under a wrong PIN that keeps letters (then the 0.01st,\n"
      "               0.1st and 1st percentiles)\n"
      "right refused  right PINs on 0.5 %% damaged slices that the rule refuses (must be 0;\n"
      "               of those left with %lld varied characters or more and enough letters;\n"
      "               'judged' says how many of all they are; the others are judged as\n"
      "               undamaged files are)\n\n"
      "Other tolerances on the same counts:\n",
      static_cast<long long>(kCharactersToTolerateDamage));
  for (const std::string& r : rows) std::printf("%s\n", r.c_str());
  std::printf("\n");
}

void check_pin_forms(const Keys& k) {
  const CipherState& s = k.state;
  int differ = 0;
  for (int pin = 0; pin <= kHighestPin; ++pin) {
    char typed[8];
    std::snprintf(typed, sizeof typed, "%04d", pin);
    runtime::Text enciphering(typed);
    runtime::Text plain = cut_key(enciphering, s.key_alphabets).key;
    runtime::Text deciphering((std::string("-") + typed).c_str());
    differ += cut_key(deciphering, s.key_alphabets).key == plain ? 0 : 1;
  }
  std::printf(
      "keys: %zu that decipher differently, from PINs 0000-2999, %zu keep every letter; "
      "PINs whose -NNNN form cuts another key: %d\n",
      k.keys.size(), k.keeping.size(), differ);
}

}  // namespace

int main(int argc, char** argv) {
  int slices = 12;
  unsigned seed = 17;
  bool damage_only = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--damage-only") == 0) damage_only = true;
    if (std::strncmp(argv[i], "--slices=", 9) == 0) slices = std::atoi(argv[i] + 9);
    if (std::strncmp(argv[i], "--seed=", 7) == 0)
      seed = static_cast<unsigned>(std::atoi(argv[i] + 7));
  }
  std::mt19937 random(seed);
  Keys k = all_keys();
  std::vector<CorpusText> texts = corpus(random);
  check_pin_forms(k);
  std::printf("corpus: %zu texts, %d slices of each per length (one at 64000)\n", texts.size(),
              slices);
  damage_figures(k, texts, slices, random);
  if (damage_only) return 0;

  std::printf("%7s %14s %14s %12s %12s %14s %12s\n", "length", "right: refused", "right: sure",
              "wrong keeps", "wrong loses", "wrong: 'fits'", "find-pin 1st");
  std::uniform_int_distribution<size_t> pick_keeping(0, k.keeping.size() - 1);
  PinSearch search = pin_search(k.state.code_table);
  for (size_t length : kLengths) {
    int n_slices = length >= 64000 ? 1 : slices;
    int64_t right_total = 0, right_refused = 0, right_sure = 0;
    int64_t keeps_total = 0, keeps_caught = 0, loses_total = 0, loses_caught = 0, false_fits = 0;
    int64_t searches = 0, first = 0;
    for (const CorpusText& t : texts) {
      for (int i = 0; i < n_slices; ++i) {
        size_t offset = std::uniform_int_distribution<size_t>(0, t.bytes.size() - 1)(random);
        std::string text = slice(t.bytes, offset, length);
        // No false alarm: the text under every key that may encipher.
        for (size_t key : k.keeping) {
          std::string e2 = encipher(k.encipher[key], text);
          FitCount c = count_block(k.inverse[key], k.rule, bytes_of(e2));
          Fit f = judge_count(c);
          int64_t pins = static_cast<int64_t>(k.keys[key].pins.size());
          right_total += pins;
          right_refused += f == Fit::DoesNotFit ? pins : 0;
          right_sure += f == Fit::Fits ? pins : 0;
        }
        // Wrong PINs: three right PINs drawn at random, every other PIN.
        for (int r = 0; r < 3; ++r) {
          size_t right = k.keeping[pick_keeping(random)];
          std::string e2 = encipher(k.encipher[right], text);
          for (size_t key = 0; key < k.keys.size(); ++key) {
            if (key == right) continue;
            Fit f = verdict(k, key, bytes_of(e2));
            int64_t pins = static_cast<int64_t>(k.keys[key].pins.size());
            if (k.keys[key].loses_letters) {
              loses_total += pins;
              loses_caught += f == Fit::DoesNotFit ? pins : 0;
            } else {
              keeps_total += pins;
              keeps_caught += f == Fit::DoesNotFit ? pins : 0;
              false_fits += f == Fit::Fits ? pins : 0;
            }
          }
          if (r == 0) {
            std::vector<PinCandidate> found = find_pins(search, bytes_of(e2.substr(0, 65536)));
            ++searches;
            first += !found.empty() && found.front().key == k.keys[right].key ? 1 : 0;
          }
        }
      }
    }
    auto pct = [](int64_t a, int64_t b) {
      return b == 0 ? 0.0 : 100.0 * static_cast<double>(a) / static_cast<double>(b);
    };
    std::printf("%7zu %13.3f%% %13.2f%% %11.3f%% %11.3f%% %13.4f%% %11.2f%%\n", length,
                pct(right_refused, right_total), pct(right_sure, right_total),
                pct(keeps_caught, keeps_total), pct(loses_caught, loses_total),
                pct(false_fits, keeps_total), pct(first, searches));
    std::fflush(stdout);
  }
  std::printf(
      "\nright: refused  right PIN said not to fit (must be 0)\n"
      "right: sure     right PIN said to fit (the rest: too little text)\n"
      "wrong keeps     wrong PINs whose key keeps every letter, said not to fit\n"
      "wrong loses     wrong PINs whose key loses letters whose count shows a wrong thing\n"
      "                (given such a PIN, the check never refuses: it cannot judge)\n"
      "wrong: 'fits'   wrong PINs keeping letters, said to fit\n"
      "find-pin 1st    searches that rank the right PIN's key first\n\n");

  // The search on a 64 kB file: the tables of every key, then the block.
  std::string text = slice(texts.front().bytes, 0, 65536);
  std::string e2 = encipher(k.encipher[k.keeping[k.keeping.size() / 2]], text).substr(0, 65536);
  std::vector<double> ms;
  for (int round = 0; round < 5; ++round) {
    auto start = std::chrono::steady_clock::now();
    PinSearch s = pin_search(k.state.code_table);
    std::vector<PinCandidate> found = find_pins(s, bytes_of(e2));
    auto end = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    if (found.empty()) std::printf("search found nothing\n");
  }
  std::sort(ms.begin(), ms.end());
  std::printf("find-pin on a 64 kB file, every key: median %.1f ms of 5 (best %.1f ms)\n", ms[2],
              ms[0]);
  return 0;
}
