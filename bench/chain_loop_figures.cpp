// SPDX-License-Identifier: GPL-2.0-or-later
// The enciphering loop alone, with no file read or written: a file held in
// memory carried through the chained tables block by block, beside a plain
// copy of the same blocks (what any loop that writes each byte costs at
// least). Prints the median time per pass over the file and per byte.
//
//   chain_loop_figures FILE [ROUNDS] [BLOCK_BYTES] [PIN]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cipher/chained_passes.h"
#include "cipher/code_table.h"
#include "cipher/key_alphabets.h"
#include "cipher/key_cut.h"

namespace {

using Clock = std::chrono::steady_clock;

cipher::CipherState state_for(const char* pin) {
  cipher::CipherState s;
  cipher::build_code_table(s.code_table);
  cipher::build_key_alphabets(s.key_alphabets);
  s.pin_text = runtime::Text(pin);
  cipher::KeyCut cut = cipher::cut_key(s.pin_text, s.key_alphabets);
  s.cipher_mode = cut.mode;
  s.active_key = cipher::take_key(cut);
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Milliseconds of each round of `work` over the whole input.
template <typename Work>
std::vector<double> rounds_of(int rounds, Work work) {
  std::vector<double> took;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    work();
    took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: chain_loop_figures FILE [ROUNDS] [BLOCK_BYTES] [PIN]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
  const size_t block = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : size_t{1} << 20;
  const char* pin = argc > 4 ? argv[4] : "1234";
  if (input.empty() || rounds < 1 || block == 0) {
    std::fprintf(stderr, "chain_loop_figures: nothing to measure\n");
    return 2;
  }
  cipher::CipherState state = state_for(pin);
  cipher::ChainedPasses passes = cipher::chained_passes(state, cipher::kEncipher);
  std::vector<uint8_t> output(cipher::chain_room_bytes(passes, block));
  size_t total = 0;
  bool whole = true;

  auto chain = [&] {
    total = 0;
    for (size_t at = 0; at < input.size(); at += block) {
      size_t n = std::min(block, input.size() - at);
      size_t written = 0;
      whole =
          whole && cipher::chain_block(passes, {input.data() + at, n}, output.data(), written) == n;
      total += written;
    }
  };
  auto copy = [&] {
    for (size_t at = 0; at < input.size(); at += block) {
      size_t n = std::min(block, input.size() - at);
      std::memcpy(output.data(), input.data() + at, n);
    }
  };
  const double chained = median(rounds_of(rounds, chain));
  const double copied = median(rounds_of(rounds, copy));
  if (!whole) std::printf("the chain left part of the file to the statements\n");
  const double mb = static_cast<double>(input.size()) / (1 << 20);
  std::printf("%zu bytes in blocks of %zu, PIN %s, medians of %d:\n", input.size(), block, pin,
              rounds);
  std::printf("  chained tables %8.1f ms  %5.2f ns/byte  %7.0f MB/s  (%zu bytes out)\n", chained,
              chained * 1e6 / static_cast<double>(input.size()), mb / chained * 1000, total);
  std::printf("  memcpy         %8.1f ms  %5.2f ns/byte  %7.0f MB/s\n", copied,
              copied * 1e6 / static_cast<double>(input.size()), mb / copied * 1000);
  return 0;
}
