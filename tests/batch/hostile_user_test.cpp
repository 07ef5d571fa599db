// SPDX-License-Identifier: GPL-2.0-or-later
// What another user who can write the folder, or a run's odd surroundings,
// must never get from varnoke-batch: an output written into their FIFO,
// socket, device or file, a temporary name swapped under the run, orphaned
// jobs and their files after the run is killed, refused read-only sources,
// or files failing for want of descriptors.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_runner.h"

namespace {

using namespace batch_testing;

// Collects the dot-named entries directly in `folder`, without recursing. The tests expect an
// empty result, meaning no hidden temporary or staging entry survived the run.
std::vector<std::string> hidden_files(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    std::string name = e.path().filename().string();
    if (name[0] == '.') found.push_back(name);
  }
  return found;
}

// Bytes waiting in a FIFO opened for reading without blocking.
size_t bytes_waiting(int reader) {
  // Reads until `read` returns 0 (no writer left) or -1 (nothing queued yet on a non-blocking
  // descriptor). The bytes are consumed, so a later call counts only what arrived since.
  size_t total = 0;
  char bytes[4096];
  ssize_t n;
  while ((n = ::read(reader, bytes, sizeof bytes)) > 0) total += static_cast<size_t>(n);
  return total;
}

// Pairs the label that the expected error message must contain with the function that plants that
// kind of entry at the output name.
struct Blocker {
  const char* what;  // as the message names it
  // Puts the entry at `path`; false when this system cannot make one.
  bool (*plant)(const std::string& path);
};

bool plant_fifo(const std::string& path) {
  // Handing the FIFO to kNobody makes it another user's entry as well as not a regular file. Any
  // failure, such as a refused chown, returns false.
  return ::mkfifo(path.c_str(), 0666) == 0 && ::chown(path.c_str(), kNobody, kNobody) == 0;
}
bool plant_socket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  // The brace initialisation zeroes `sun_path`, and copying at most its size minus one keeps the
  // last byte zero. Binding leaves the socket entry in the folder after the descriptor is closed.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  bool ok = ::bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}
bool plant_device(const std::string& path) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
}
bool plant_folder(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0;
}
bool plant_other_users_file(const std::string& path) {
  // The result is a regular file that anyone may write, so only its owner tells it apart from the
  // runner's own output.
  write_file(path, "theirs");
  return ::chmod(path.c_str(), 0666) == 0 && ::chown(path.c_str(), kNobody, kNobody) == 0;
}

// Five blockers times two output names times with and without --force gives twenty runs, each in a
// fresh folder.
TEST(HostileUser, AnOutputNameThatIsNotTheRunnersOwnFileIsNeverWritten) {
  const Blocker blockers[] = {{"a FIFO", plant_fifo},
                              {"a socket", plant_socket},
                              {"a device", plant_device},
                              {"a folder", plant_folder},
                              {"another user's file", plant_other_users_file}};
  for (const Blocker& blocker : blockers) {
    for (const char* output : {"E1_notes.txt", "E2_notes.txt"}) {
      for (bool force : {false, true}) {
        SCOPED_TRACE(std::string(blocker.what) + " at " + output + (force ? " --force" : ""));
        TempDir dir;
        ::chmod(dir.path().c_str(), 0777);
        write_file(dir / "notes.txt", kText);
        ::chmod((dir / "notes.txt").c_str(), 0600);
        // A blocker that cannot be planted counts as a test failure, and that combination is
        // skipped.
        if (!blocker.plant(dir / output)) {
          ADD_FAILURE() << "cannot make " << blocker.what << ": " << std::strerror(errno);
          continue;
        }
        struct stat before = entry_of(dir / output);
        // The reader is opened before the run, so a run that opened the FIFO for writing would
        // find a reader, and its bytes would still be there to count.
        int reader =
            S_ISFIFO(before.st_mode) ? ::open((dir / output).c_str(), O_RDONLY | O_NONBLOCK) : -1;
        std::vector<std::string> args = {"encrypt", "--all-outputs", "--pin-fd", "3", "notes.txt"};
        if (force) args.insert(args.begin() + 1, "--force");
        auto r = run_batch({args, dir.path(), {}, "1234"});
        EXPECT_EQ(r.code, 1) << r.err;
        // The message must name the planted output and the blocker's own label, e.g.
        // "E2_notes.txt: is a FIFO; …".
        EXPECT_NE(r.err.find(std::string("varnoke-batch: ") + output + ": is " + blocker.what +
                             "; only a file of your own is replaced, so nothing was written"),
                  std::string::npos)
            << r.err;
        struct stat after = entry_of(dir / output);
        // The same inode, mode and owner show the entry was neither replaced nor altered.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        if (S_ISREG(before.st_mode)) {
          EXPECT_EQ(read_file(dir / output), "theirs");
        }
        if (reader >= 0) {
          EXPECT_EQ(bytes_waiting(reader), 0u);
          ::close(reader);
        }
        // The other output must be absent too: a blocked E2_notes.txt also means no E1_notes.txt,
        // so nothing at all is written.
        std::string other = output[1] == '1' ? "E2_notes.txt" : "E1_notes.txt";
        EXPECT_FALSE(exists(dir / other));
        EXPECT_TRUE(hidden_files(dir.path()).empty());
      }
    }
  }
}

TEST(HostileUser, LinksAtOutputNamesAreReplacedNeverWrittenThrough) {
  TempDir dir;
  TempDir elsewhere;
  write_file(dir / "notes.txt", kText);
  write_file(dir / "mine.txt", "my own words");
  write_file(elsewhere / "theirs.txt", "their words");
  ::chown((elsewhere / "theirs.txt").c_str(), kNobody, kNobody);
  // The hard link makes E1_notes.txt share mine.txt's inode. A link count of 1 on mine.txt after
  // the run shows E1_notes.txt was replaced by a new inode rather than written through.
  ASSERT_EQ(::link((dir / "mine.txt").c_str(), (dir / "E1_notes.txt").c_str()), 0);
  // The symbolic link points outside the folder at a file owned by kNobody. That file must stay
  // unchanged, and E2_notes.txt must become a regular file.
  ASSERT_EQ(::symlink((elsewhere / "theirs.txt").c_str(), (dir / "E2_notes.txt").c_str()), 0);
  auto r = run_batch({{"encrypt", "--all-outputs", "-q", "--force", "--pin-fd", "3", "notes.txt"},
                      dir.path(),
                      {},
                      "1234"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_file(dir / "mine.txt"), "my own words");
  EXPECT_EQ(read_file(elsewhere / "theirs.txt"), "their words");
  EXPECT_EQ(entry_of(dir / "mine.txt").st_nlink, 1u);
  EXPECT_TRUE(S_ISREG(entry_of(dir / "E2_notes.txt").st_mode));
  EXPECT_EQ(read_file(dir / "E2_notes.txt"), enciphered(kText, "1234"));
  EXPECT_TRUE(hidden_files(dir.path()).empty());
}

// Another user's watcher: every new hidden name in the folder is replaced
// by a FIFO that the watcher reads from, as soon as it appears.
class TemporarySwapper {
 public:
  // The inotify descriptor is non-blocking so the thread's read returns at once and `stopping_`
  // keeps being polled. IN_CREATE and IN_MOVED_TO catch names that are made or renamed in. The
  // thread starts last, once the watch exists.
  explicit TemporarySwapper(const std::string& folder) : folder_(folder) {
    watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(watch_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    thread_ = std::thread([this] { swap_until_stopped(); });
  }
  ~TemporarySwapper() { stop(); }

  // Stops watching; the bytes the FIFOs received.
  size_t stop() {
    // The `joinable` check makes a second call, from the destructor after the test's own call,
    // only return `stolen_`.
    if (thread_.joinable()) {
      stopping_ = true;
      // The thread is joined before `readers_` is drained because until it ends only that thread
      // touches `readers_` and `stolen_`.
      thread_.join();
      for (int reader : readers_) {
        // This final drain counts bytes that reached a FIFO after the thread's last pass.
        stolen_ += bytes_waiting(reader);
        ::close(reader);
      }
      readers_.clear();
      ::close(watch_);
    }
    return stolen_;
  }
  int swaps() const { return swaps_; }

 private:
  void swap_until_stopped() {
    // The buffer is aligned for `inotify_event` because events are read in place through a cast.
    alignas(struct inotify_event) char events[4096];
    while (!stopping_) {
      ssize_t n = ::read(watch_, events, sizeof events);
      if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        continue;
      }
      for (char* at = events; at < events + n;) {
        auto* event = reinterpret_cast<struct inotify_event*>(at);
        // Each event is a header followed by `len` bytes holding the name, so the next event
        // starts after both.
        at += sizeof(struct inotify_event) + event->len;
        std::string name = event->len > 0 ? event->name : "";
        // Only dot-names are swapped. The watcher's own "swap-fifo-N" entries do not start with a
        // dot, so the events for creating them are skipped.
        if (name.empty() || name[0] != '.') continue;
        std::string fifo = folder_ + "/swap-fifo-" + std::to_string(swaps_);
        if (::mkfifo(fifo.c_str(), 0666) != 0) continue;
        // The reader is opened before the rename so that whoever opens the swapped name for
        // writing finds a reader.
        int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        // `rename` replaces the hidden entry in one step; `swaps_` counts only successful renames.
        if (::rename(fifo.c_str(), (folder_ + "/" + name).c_str()) == 0) ++swaps_;
        if (reader >= 0) readers_.push_back(reader);
      }
      // Every FIFO is drained on each pass, so bytes written at any moment are counted.
      for (int reader : readers_) stolen_ += bytes_waiting(reader);
    }
  }

  std::string folder_;
  int watch_ = -1;
  std::thread thread_;
  // These are atomic because the test thread reads them while the watcher thread writes them.
  std::atomic<bool> stopping_{false};
  std::vector<int> readers_;
  size_t stolen_ = 0;
  std::atomic<int> swaps_{0};
};

TEST(HostileUser, ATemporaryNameSwappedForAFifoNeverReceivesTheText) {
  std::string text;
  // The text is 4000 copies of kText, so the run writes a larger output and the watcher has its
  // window for a swap.
  for (int i = 0; i < 4000; ++i) text += kText;
  const std::string expected = enciphered(text, "1234");
  // Fifteen rounds for each setting, since whether the swap wins the race varies from run to run.
  for (bool force : {false, true}) {
    for (int round = 0; round < 15; ++round) {
      SCOPED_TRACE((force ? "--force, round " : "round ") + std::to_string(round));
      TempDir dir;
      write_file(dir / "notes.txt", text);
      // Existing outputs with --force make the run replace files rather than create them.
      if (force) {
        write_file(dir / "E1_notes.txt", "old");
        write_file(dir / "E2_notes.txt", "old");
      }
      TemporarySwapper swapper(dir.path());
      std::vector<std::string> args = {"encrypt", "--all-outputs", "-q", "--pin-fd",
                                       "3",       "notes.txt"};
      if (force) args.insert(args.begin() + 1, "--force");
      auto r = run_batch({args, dir.path(), {}, "1234"});
      EXPECT_EQ(swapper.stop(), 0u) << "the text reached another user's FIFO";
      for (const char* name : {"E1_notes.txt", "E2_notes.txt"}) {
        struct stat st = entry_of(dir / name);
        if (exists(dir / name)) {
          EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        }
      }
      // Either outcome passes: success with the right ciphertext, or exit 1 saying the temporary
      // was replaced. In both cases no byte may reach a FIFO.
      if (r.code == 0) {
        ASSERT_TRUE(S_ISREG(entry_of(dir / "E2_notes.txt").st_mode));
        EXPECT_EQ(read_file(dir / "E2_notes.txt"), expected);
      } else {
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("replaced by someone else"), std::string::npos) << r.err;
      }
    }
  }
}

TEST(HostileUser, ReadOnlySourcesOfANormalUserAreEnciphered) {
  // The run is made as kNobody, owning a source it may only read. Both outputs must take that
  // owner and the source's permission bits.
  for (mode_t mode : {0400, 0444}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    write_file(dir / "notes.txt", kText);
    ::chown((dir / "notes.txt").c_str(), kNobody, kNobody);
    ::chmod((dir / "notes.txt").c_str(), mode);
    BatchRun run{
        {"encrypt", "--all-outputs", "-q", "--pin-fd", "3", "notes.txt"}, dir.path(), {}, "1234"};
    run.user = kNobody;
    auto r = run_batch(run);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "E2_notes.txt"), enciphered(kText, "1234"));
    for (const char* name : {"E1_notes.txt", "E2_notes.txt"}) {
      struct stat st = entry_of(dir / name);
      EXPECT_EQ(st.st_uid, kNobody) << name;
      EXPECT_EQ(st.st_mode & 0777, mode) << name;
    }
  }
}

// How many threads process `pid` runs now.
size_t thread_count(pid_t pid) {
  // The error_code overloads make a process that has gone away give 0 instead of throwing.
  std::error_code ignored;
  size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ignored),
       end;
       it != end; it.increment(ignored)) {
    ++count;
  }
  return count;
}

TEST(HostileUser, JobsEndWithTheirKilledRunAndLeaveNoFile) {
  TempDir dir;
  TempDir tmp;
  // Too large for its job to end between the check below and the stop: the
  // shipped build enciphers about 700 MB a second (8 MB once ended first),
  // the sanitized one about a tenth of that.
  const size_t big_bytes = testsupport::kUnderAddressSanitizer ? 16u << 20 : 128u << 20;
  std::string big = kText;
  while (big.size() < big_bytes) big += big;
  big.resize(big_bytes);
  write_file(dir / "big.txt", big);
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const std::string secret = "the plain text of standard input\n";
  // The write end stays open, so standard input never ends while the run holds the secret.
  ASSERT_EQ(::write(input[1], secret.data(), secret.size()), static_cast<ssize_t>(secret.size()));
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  BatchRun run{
      {"encrypt", "-q", "-j", "2", "--pin-fd", "3", "big.txt", "-"}, dir.path(), {}, "1234"};
  run.stdin_fd = input[0];
  BatchProcess batch(run);
  ::unsetenv("TMPDIR");
  ::close(input[0]);
  // Both jobs under way: the run and a thread for each.
  for (int i = 0; i < 10000 && thread_count(batch.pid()) < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(thread_count(batch.pid()), 3u);
  // Held where it is, so the run is surely killed in the middle of both
  // jobs (standard input never ends).
  ::kill(batch.pid(), SIGSTOP);
  ::kill(batch.pid(), SIGKILL);
  auto r = batch.finish();
  EXPECT_EQ(r.signal, SIGKILL);
  ::close(input[1]);
  std::vector<std::string> left;
  // Nothing may remain in the folder but the source: no output and no staging folder.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
    left.push_back(e.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"big.txt"});
  for (const auto& e : std::filesystem::recursive_directory_iterator(tmp.path())) {
    if (!e.is_regular_file()) continue;
    EXPECT_EQ(read_file(e.path()).find(secret), std::string::npos)
        << "a copy of standard input was stored in " << e.path();
  }
}

// One hundred files, -j 600 and a limit of 64 open files; the expected warning fixes the lowered
// value at 12.
TEST(HostileUser, JobsStayWithinTheDescriptorLimit) {
  TempDir dir;
  std::vector<std::string> args = {"encrypt", "-v", "-j", "600", "--pin-fd", "3"};
  for (int i = 0; i < 100; ++i) {
    std::string name = "n" + std::to_string(i) + ".txt";
    write_file(dir / name, kText);
    args.push_back(name);
  }
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    std::vector<std::string> run_args = args;
    if (quiet) run_args.insert(run_args.begin() + 1, "-q");
    // --force lets the second pass replace the outputs the first pass wrote in the same folder.
    run_args.insert(run_args.begin() + 1, "--force");
    BatchRun run{run_args, dir.path(), {}, "1234"};
    run.open_files_limit = 64;
    auto r = run_batch(run);
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string warning =
        "varnoke-batch: warning: -j lowered from 600 to 12: only 64 files may be open at once "
        "(ulimit -n)\n";
    if (quiet) {
      // With -q, both the warning and the summary line are suppressed.
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err, warning + "varnoke-batch: 100 files enciphered, 0 failed\n");
    }
    // Every source is kText, so every output must equal E2_n0.txt.
    for (int i = 0; i < 100; ++i) {
      EXPECT_EQ(read_file(dir / ("E2_n" + std::to_string(i) + ".txt")),
                read_file(dir / "E2_n0.txt"));
    }
  }
}

}  // namespace
