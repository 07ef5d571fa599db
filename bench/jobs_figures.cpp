// SPDX-License-Identifier: GPL-2.0-or-later
// Whole jobs against the tools a user would pick instead. Each figure is the
// wall time of one process that does the whole job on real files: an
// encipher job (both passes, the code the window runs) and a decipher job of
// its result, beside `tr a-z b-za`, `ccrypt -e -K key` and `openssl enc
// -aes-256-cbc -pbkdf2`, on generated text of 4 MB and 64 MB. Prints the
// median of several rounds, the ratio to ccrypt, and the peak resident
// memory of a 64 MB job beside a 4 KB one.
//
//   jobs_figures [--rounds=N] [--sizes=4,64]   (sizes in MB)
//   jobs_figures --job=encipher|decipher FILE   (one job, as the bench runs it)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cipher/code_table.h"
#include "cipher/decrypt.h"
#include "cipher/encrypt.h"
#include "cipher/key_alphabets.h"
#include "cipher/key_cut.h"
#include "cipher/output_names.h"
#include "runtime/box.h"
#include "runtime/streams.h"

namespace {

using runtime::Text;

constexpr const char* kPin = "1234";

// One job the way the dialogue runs it: the key from the PIN, then both
// passes; any report shown would be counted as a failure.
int run_job(const std::string& mode, const std::string& file) {
  static bool reported = false;
  runtime::bind_box_presenter([](const runtime::BoxRequest& box) {
    std::fprintf(stderr, "report: %s %s\n", box.title.c_str(), box.lines.at(0).c_str());
    reported = true;
    return runtime::BoxAnswer::Yes;
  });
  cipher::CipherState s;
  cipher::build_code_table(s.code_table);
  cipher::build_key_alphabets(s.key_alphabets);
  s.pin_text = Text(mode == "encipher" ? kPin : (std::string("-") + kPin).c_str());
  cipher::KeyCut cut = cipher::cut_key(s.pin_text, s.key_alphabets);
  s.cipher_mode = cut.mode;
  s.active_key = cipher::take_key(cut);
  runtime::begin_job();
  if (mode == "encipher") {
    cipher::encrypt_file(s, cipher::encipher_files(Text(file)));
  } else {
    cipher::decrypt_file(s, cipher::decipher_files(Text(file)));
  }
  return reported || runtime::job_failed() ? 1 : 0;
}

// Text that looks like prose: words, capitals, digits, punctuation, CR LF.
void write_prose(const std::string& path, size_t length) {
  static const char* const kWords[] = {
      "the",    "of",   "and",     "to",    "in",         "is",   "was",     "that",
      "for",    "with", "quiet",   "jazz",  "box",        "zone", "Varnoke", "London",
      "PIN",    "file", "notes",   "extra", "keep",       "1984", "42",      "(see",
      "below)", "it's", "e-mail:", "x@y.z", "\"quoted\"", "50%",  "a;",      "B?",
  };
  std::mt19937 rng(1234);
  std::uniform_int_distribution<size_t> word(0, std::size(kWords) - 1);
  std::uniform_int_distribution<int> end(0, 11);
  std::ofstream out(path, std::ios::binary);
  std::string chunk;
  size_t written = 0;
  while (written < length) {
    chunk.clear();
    while (chunk.size() < 65536) {
      chunk += kWords[word(rng)];
      int e = end(rng);
      chunk += e == 0 ? ".\r\n" : e == 1 ? ", " : " ";
    }
    size_t n = std::min(chunk.size(), length - written);
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    written += n;
  }
}

struct Run {
  double seconds = 0;
  long peak_kb = 0;
  bool ok = false;
};

// Runs `argv` with stdin/stdout from/to files (empty: inherited) and
// returns its wall time and peak resident memory.
Run timed(const std::vector<std::string>& argv, const std::string& in, const std::string& out) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!in.empty()) {
      int fd = ::open(in.c_str(), O_RDONLY);
      if (fd < 0 || ::dup2(fd, 0) < 0) ::_exit(126);
    }
    if (!out.empty()) {
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(126);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_kb = usage.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

struct Tool {
  std::string name;
  // The command for a source file; stdin/stdout files ("" for none).
  std::vector<std::string> (*argv)(const std::string& self, const std::string& file);
  bool redirect;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string self_path() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::vector<size_t> sizes_mb = {4, 64};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--job=", 0) == 0 && i + 1 < argc) return run_job(a.substr(6), argv[i + 1]);
    if (a.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(a.c_str() + 9));
    if (a.rfind("--sizes=", 0) == 0) {
      sizes_mb.clear();
      std::stringstream list(a.substr(8));
      for (std::string n; std::getline(list, n, ',');) sizes_mb.push_back(std::stoul(n));
    }
  }
  std::string dir_pattern =
      (std::filesystem::temp_directory_path() / "varnoke-jobs-XXXXXX").string();
  if (::mkdtemp(dir_pattern.data()) == nullptr) return 1;
  const std::string dir = dir_pattern;
  const std::string self = self_path();

  std::printf("%-10s %-22s %12s %10s %12s\n", "size", "job", "median ms", "x ccrypt",
              "peak RSS kB");
  for (size_t mb : sizes_mb) {
    std::string source = dir + "/source.txt";
    write_prose(source, mb << 20);
    std::string e2 = dir + "/E2_source.txt";
    struct Entry {
      std::string name;
      std::vector<std::string> argv;
      std::string in, out;
    };
    std::vector<Entry> entries = {
        {"varnoke encipher", {self, "--job=encipher", source}, "", ""},
        {"varnoke decipher", {self, "--job=decipher", e2}, "", ""},
        {"tr a-z b-za", {"tr", "a-z", "b-za"}, source, dir + "/tr.out"},
        {"ccrypt -e -K", {"ccrypt", "-e", "-f", "-K", "key"}, source, dir + "/ccrypt.out"},
        {"openssl enc",
         {"openssl", "enc", "-aes-256-cbc", "-pbkdf2", "-pass", "pass:x", "-in", source, "-out",
          dir + "/openssl.out"},
         "",
         ""},
    };
    std::vector<double> medians;
    std::vector<long> peaks;
    for (const auto& e : entries) {
      std::vector<double> times;
      long peak = 0;
      for (int r = 0; r < rounds; ++r) {
        Run run = timed(e.argv, e.in, e.out);
        if (!run.ok) {
          std::fprintf(stderr, "%s failed\n", e.name.c_str());
          return 1;
        }
        times.push_back(run.seconds);
        peak = std::max(peak, run.peak_kb);
      }
      medians.push_back(median(times));
      peaks.push_back(peak);
    }
    double ccrypt = medians[3];
    for (size_t i = 0; i < entries.size(); ++i) {
      std::printf("%-10s %-22s %12.1f %10.2f %12ld\n", (std::to_string(mb) + " MB").c_str(),
                  entries[i].name.c_str(), medians[i] * 1000, medians[i] / ccrypt, peaks[i]);
    }
    // Outputs must be what the statement path writes: a round trip gives the text back.
    std::ifstream a(source, std::ios::binary), b(dir + "/D2_E2_source.txt", std::ios::binary);
    bool same = std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                           std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>());
    std::printf("%-10s round trip gives the text back: %s\n", "", same ? "yes" : "NO");
  }

  // Memory flat in the file size: a 4 KB job beside the 64 MB one.
  std::string small = dir + "/small.txt";
  write_prose(small, 4096);
  Run tiny = timed({self, "--job=encipher", small}, "", "");
  std::printf("peak RSS of a 4 KB encipher job: %ld kB\n", tiny.peak_kb);
  std::filesystem::remove_all(dir);
  return 0;
}
