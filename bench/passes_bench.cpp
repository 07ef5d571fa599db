// Cost per byte of each cipher pass against a floor: a loop that makes
// exactly the system calls the pass makes (the same opens, then per input
// byte one fstat, one pread and the same write, then the closing end test
// and closes) and does nothing else. A pass close to its floor spends its
// time in the file system, not in the program logic around it.
//
//   passes_bench [--megabytes=N] [--rounds=N] [google-benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cipher/code_table.h"
#include "cipher/decrypt.h"
#include "cipher/encrypt.h"
#include "cipher/key_alphabets.h"
#include "cipher/output_names.h"
#include "runtime/file_system.h"

namespace {

using cipher::CipherState;
using runtime::Text;

size_t source_bytes = 2u << 20;
int rounds = 3;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Text that looks like prose: words, capitals, digits, punctuation, CR LF.
std::string prose(size_t length) {
  static const char* const kWords[] = {
      "the", "of", "and", "to", "in", "is", "was", "that", "for", "with", "quiet", "jazz",
      "box", "zone", "Varnoke", "London", "PIN", "file", "notes", "extra", "keep", "1984",
      "42", "(see", "below)", "it's", "e-mail:", "x@y.z", "\"quoted\"", "50%", "a;", "B?",
  };
  std::mt19937 rng(1234);
  std::uniform_int_distribution<size_t> word(0, std::size(kWords) - 1);
  std::uniform_int_distribution<int> end(0, 11);
  std::string text;
  while (text.size() < length) {
    text += kWords[word(rng)];
    int e = end(rng);
    text += e == 0 ? ".\r\n" : e == 1 ? ", " : " ";
  }
  text.resize(length);
  return text;
}

struct Setup {
  std::string dir;
  std::string source;  // file names, as the passes get them
  CipherState state;
};

Setup& setup() {
  static Setup made = [] {
    Setup s;
    std::string pattern = (std::filesystem::temp_directory_path() / "varnoke-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    s.dir = pattern;
    s.source = s.dir + "/source.txt";
    std::ofstream(s.source, std::ios::binary) << prose(source_bytes);
    cipher::build_code_table(s.state.code_table);
    cipher::build_key_alphabets(s.state.key_alphabets);
    s.state.pin_text = Text("1234");
    cipher::interpret_pin(s.state);
    s.state.active_key = cipher::select_key(s.state);
    // Lay down every pass's input once (and warm the page cache).
    cipher::encrypt_file(s.state, cipher::encipher_files(Text(s.source)));
    cipher::decrypt_file(s.state, cipher::decipher_files(cipher::output_name(Text(s.source), cipher::kEncipheredPrefix)));
    return s;
  }();
  return made;
}

std::string with_prefix(const std::string& path, const char* prefix) {
  return cipher::output_name(Text(path), Text(prefix)).bytes;
}

bool escape_letter(char c) { return cipher::EscapeSet.bytes.find(c) != std::string::npos; }

// What one pass does, seen from the system calls: which file it reads,
// which it writes, and how many bytes each input byte's write request
// carries (0: no request).
struct PassShape {
  std::string input;
  std::string output;
  std::vector<uint8_t> write_lengths;
};

PassShape shape_of(const std::string& which) {
  const Setup& s = setup();
  const CipherState& st = s.state;
  std::string e2 = with_prefix(s.source, "E2_");
  PassShape shape;
  if (which == "code") {
    shape = {s.source, with_prefix(s.source, "E1_"), {}};
  } else if (which == "substitution") {
    shape = {with_prefix(s.source, "E1_"), e2, {}};
  } else if (which == "inverse") {
    shape = {e2, with_prefix(e2, "D1_"), {}};
  } else {
    shape = {with_prefix(e2, "D1_"), with_prefix(e2, "D2_"), {}};
  }
  std::string in = read_all(shape.input);
  int held = 0;
  for (char ch : in) {
    auto a = static_cast<uint8_t>(ch);
    uint8_t n = 1;
    if (which == "code") {
      const std::string& e = st.code_table[a].bytes;
      n = static_cast<uint8_t>(!e.empty() && e.back() == ' ' ? 1 : e.size());
    } else if (which == "substitution") {
      if (a >= 48 && a <= 127) n = (a - 96 >= 1 && a - 96 <= 29) ? 1 : 0;
    } else if (which == "inverse") {
      if (a >= 48 && a <= 127) n = st.active_key.bytes.find(ch) != std::string::npos ? 1 : 0;
    } else {
      bool matched = false;
      int next = a;
      if (held != 0 && escape_letter(static_cast<char>(held))) {
        std::string pair{static_cast<char>(held), ch};
        for (int i = 0; i < 128; ++i) {
          matched = matched || st.code_table[static_cast<size_t>(i)].bytes == pair;
        }
        next = 0;
      }
      n = matched || !escape_letter(ch) ? 1 : 0;
      held = next;
    }
    shape.write_lengths.push_back(n);
  }
  size_t total = 0;
  for (uint8_t n : shape.write_lengths) total += n;
  if (total != read_all(shape.output).size()) {
    std::fprintf(stderr, "the floor for the %s pass does not match its output\n", which.c_str());
    std::abort();
  }
  return shape;
}

// The pass's system calls with nothing around them.
void floor_loop(const PassShape& shape, const std::string& out_bytes) {
  int in = ::open(shape.input.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st;
  ::fstat(in, &st);  // the directory check
  ::fstat(in, &st);  // the length before the probe
  char byte;
  if (st.st_size > 0 && ::pread(in, &byte, 1, 0) != 1) std::abort();
  int out = ::open(shape.output.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  ::fstat(out, &st);
  if (st.st_size > 0 && ::ftruncate(out, 0) != 0) std::abort();
  int flags = ::fcntl(out, F_GETFL);
  ::fcntl(out, F_SETFL, flags & ~O_NONBLOCK);
  const char* next = out_bytes.data();
  for (size_t i = 0; i < shape.write_lengths.size(); ++i) {
    ::fstat(in, &st);
    if (::pread(in, &byte, 1, static_cast<off_t>(i)) != 1) std::abort();
    if (size_t n = shape.write_lengths[i]; n != 0) {
      if (::write(out, next, n) != static_cast<ssize_t>(n)) std::abort();
      next += n;
    }
  }
  ::fstat(in, &st);  // the end test that ends the loop
  ::close(in);
  ::close(out);
}

struct Figures {
  size_t bytes = 0;
  std::vector<double> pass_s;
  std::vector<double> floor_s;

  double pass_ns_per_byte() const { return best(pass_s) * 1e9 / static_cast<double>(bytes); }
  double floor_ns_per_byte() const { return best(floor_s) * 1e9 / static_cast<double>(bytes); }
  // Each pass run against the floor run beside it: robust to a machine
  // whose load changes during the benchmark.
  double median_ratio() const {
    std::vector<double> r;
    for (size_t i = 0; i < pass_s.size(); ++i) r.push_back(pass_s[i] / floor_s[i]);
    std::sort(r.begin(), r.end());
    size_t n = r.size();
    return n % 2 == 1 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
  }
  static double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
};

std::map<std::string, Figures> figures;

void run_pass(const std::string& which) {
  const Setup& s = setup();
  Text name(which == "code" || which == "substitution" ? s.source : with_prefix(s.source, "E2_"));
  if (which == "code") cipher::code_pass(s.state, cipher::encipher_files(name));
  if (which == "substitution") cipher::substitution_pass(s.state, cipher::encipher_files(name));
  if (which == "inverse") cipher::inverse_substitution_pass(s.state, cipher::decipher_files(name));
  if (which == "decode") cipher::decode_pass(s.state, cipher::decipher_files(name));
}

double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Processor time of this thread, in the program and in the kernel on its
// behalf: time spent waiting for a busy machine's processor is left out.
double seconds_of(const std::function<void()>& f) {
  double start = thread_cpu_seconds();
  f();
  return thread_cpu_seconds() - start;
}

// Pass and floor alternate, in changing order, so that drift in the
// machine's speed falls on both alike.
void BM_Pass(benchmark::State& state, const std::string& which) {
  PassShape shape = shape_of(which);
  std::string expected = read_all(shape.output);
  Figures& f = figures[which];
  f.bytes = shape.write_lengths.size();
  bool floor_first = true;
  for (auto _ : state) {
    double pass_s = 0;
    double floor_s = 0;
    if (floor_first) floor_s = seconds_of([&] { floor_loop(shape, expected); });
    pass_s = seconds_of([&] { run_pass(which); });
    if (!floor_first) floor_s = seconds_of([&] { floor_loop(shape, expected); });
    floor_first = !floor_first;
    f.pass_s.push_back(pass_s);
    f.floor_s.push_back(floor_s);
    state.SetIterationTime(pass_s);
  }
  if (read_all(shape.output) != expected) state.SkipWithError("the pass wrote other bytes");
  state.counters["pass_ns_per_byte"] = f.pass_ns_per_byte();
  state.counters["floor_ns_per_byte"] = f.floor_ns_per_byte();
  state.counters["ratio"] = f.median_ratio();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--megabytes=", 12) == 0) {
      source_bytes = static_cast<size_t>(std::atof(argv[i] + 12) * (1 << 20));
    } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      rounds = std::max(1, std::atoi(argv[i] + 9));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  for (const char* which : {"code", "substitution", "inverse", "decode"}) {
    benchmark::RegisterBenchmark((std::string("pass/") + which).c_str(), BM_Pass, std::string(which))
        ->Iterations(rounds)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();

  std::printf("\n%-14s %12s %14s %15s %13s %13s\n", "pass", "input bytes", "pass ns/byte",
              "floor ns/byte", "ratio (best)", "ratio (median)");
  for (const char* which : {"code", "substitution", "inverse", "decode"}) {
    auto it = figures.find(which);
    if (it == figures.end() || it->second.pass_s.empty()) continue;
    const Figures& f = it->second;
    std::printf("%-14s %12zu %14.1f %15.1f %13.3f %13.3f\n", which, f.bytes, f.pass_ns_per_byte(),
                f.floor_ns_per_byte(), f.pass_ns_per_byte() / f.floor_ns_per_byte(),
                f.median_ratio());
  }
  std::printf("goal: every ratio at most 1.10\n");
  std::error_code ignored;
  std::filesystem::remove_all(setup().dir, ignored);
  benchmark::Shutdown();
  return 0;
}
