// Failures made by the operating system itself, with the real programs: the exit code, the
// exact failure line and the bytes left on disk, one table per kind of fault. A file locked by
// another run is ZumbuildFaults.ALockedFileStopsTheRunAndIsLeftAsItWas in pairs_test.cc; the
// faults that only the system-call seam can make are in seam_fault_test.cc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

using harness::kJat;
using harness::kScratch;
using harness::kVos;
using harness::kZum;
using harness::Program;

using harness::correct_file;
using harness::test_file;
std::string correct_scratch(int test) { return harness::correct_scratch(kZum, test); }

constexpr size_t kAbsent = std::string::npos;

// One test of each program, in the order of the tasks, for the faults that all meet alike.
struct OneTest {
  Program program;
  int test;
};
constexpr OneTest kOneTestEach[] = {{kJat, 7}, {kZum, 4}, {kVos, 5}};
constexpr bool one_test_each() {
  if (std::size(kOneTestEach) != std::size(harness::kPrograms)) return false;
  for (size_t i = 0; i < std::size(kOneTestEach); ++i) {
    if (kOneTestEach[i].program.path != harness::kPrograms[i].path) return false;
  }
  return true;
}
static_assert(one_test_each(), "kOneTestEach does not follow harness::kPrograms");

using harness::a_link_to;
using harness::expect_folder;
using harness::Files;
using harness::files_in;
using harness::kAFifo;
using harness::kAFolder;
// The run stopped through the failure line, and its exit code is the code the line shows.
void expect_stop(const harness::Outcome& outcome, const std::string& line) {
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.out, line);
  EXPECT_EQ(outcome.exit_code, std::stoi(line.substr(14, 3)));
}

// What a limited run leaves: a prefix of the correct test file and, for zumbuild, of the
// correct scratch file, or no scratch file at all.
Files prefixes(const Program& program, int test, size_t test_bytes, size_t scratch_bytes) {
  Files expected = {{test_file(program, test), correct_file(program, test).substr(0, test_bytes)}};
  if (scratch_bytes != kAbsent) {
    expected[kScratch] = correct_scratch(test).substr(0, scratch_bytes);
  }
  return expected;
}

// A name that the run must not write through: refused with 5 at its create check, before
// anything is changed, without waiting, and as root as well as for an ordinary user. Links
// lead to a file in another folder, whose bytes must stay as they are.
TEST(Faults, SomethingInTheWayOfAFile) {
  enum class Kind { kReadOnlyFile, kFolder, kLink, kDanglingLink, kHardLink, kFifo };
  const Kind kinds[] = {Kind::kReadOnlyFile, Kind::kFolder,   Kind::kLink,
                        Kind::kDanglingLink, Kind::kHardLink, Kind::kFifo};
  const char* kind_names[] = {"a read-only file", "a folder",     "a link to a file",
                              "a dangling link",  "a hard link", "a FIFO"};
  const std::string old_content = "old content\r\n";
  for (const OneTest& p : kOneTestEach) {
    // The test file of every program, and zumbuild's scratch file.
    std::vector<std::string> names = {test_file(p.program, p.test)};
    if (std::string(p.program.task_code) == "zum") names.push_back(kScratch);
    for (const std::string& name : names) {
      for (Kind kind : kinds) {
        SCOPED_TRACE(name + " is " + kind_names[static_cast<int>(kind)]);
        harness::TempDir dir;
        harness::TempDir elsewhere;
        const std::string path = dir.file(name);
        const std::string target = elsewhere.file("target");
        Files left;
        switch (kind) {
          case Kind::kReadOnlyFile:
            harness::write_file(path, old_content);
            chmod(path.c_str(), 0444);  // refused also when the tests run as root
            left[name] = old_content;
            break;
          case Kind::kFolder:
            mkdir(path.c_str(), 0755);
            left[name] = kAFolder;
            break;
          case Kind::kLink:
            harness::write_file(target, old_content);
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
            left[name] = a_link_to(target);
            break;
          case Kind::kDanglingLink:
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
            left[name] = a_link_to(target);
            break;
          case Kind::kHardLink:
            harness::write_file(target, old_content);
            ASSERT_EQ(link(target.c_str(), path.c_str()), 0);
            left[name] = old_content;
            break;
          case Kind::kFifo:
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
            left[name] = kAFifo;
            break;
        }
        harness::Outcome outcome =
            harness::run(p.program.path, harness::Run::in(dir.path(), {std::to_string(p.test)}));
        // The scratch file comes after the test file, which is then created and still empty.
        const bool scratch = name == kScratch;
        expect_stop(outcome, scratch ? "Runtime error 005 at 0000:0301.\r\n"
                                     : "Runtime error 005 at 0000:0103.\r\n");
        if (scratch) left[test_file(p.program, p.test)] = "";
        expect_folder(dir.path(), left);
        // What a link leads to is untouched, and a dangling one leads to nothing still.
        Files elsewhere_left;
        if (kind == Kind::kLink || kind == Kind::kHardLink) elsewhere_left["target"] = old_content;
        expect_folder(elsewhere.path(), elsewhere_left);
      }
    }
  }
}

// A name that is not a plain file is refused without being opened: a reader waiting on a FIFO
// sees no writer come and go (which would end its wait with end-of-file), for the test file
// and for tmp.tmp, which is opened for reading too.
TEST(Faults, AFifoIsRefusedWithoutBeingOpened) {
  struct Run {
    Program program;
    int test;
    std::string name;
    const char* out;
  } runs[] = {{kJat, 7, "jat7.in", "Runtime error 005 at 0000:0103.\r\n"},
              {kZum, 4, "zum4.in", "Runtime error 005 at 0000:0103.\r\n"},
              {kZum, 4, kScratch, "Runtime error 005 at 0000:0301.\r\n"}};
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name + " a FIFO with a reader waiting");
    harness::TempDir dir;
    ASSERT_EQ(mkfifo(dir.file(r.name).c_str(), 0666), 0);
    int reader = open(dir.file(r.name).c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    expect_stop(harness::run(r.program.path, harness::Run::in(dir.path(), {std::to_string(r.test)})),
                r.out);
    // Linux tells a reader that a writer has come and gone by POLLHUP, and only then.
    struct pollfd waiting = {reader, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 0), 0) << "revents " << waiting.revents;
    close(reader);
  }
}

// A run of the program in a fresh folder that holds an old file of that name (whose O_PATH open
// takes a descriptor) ends 0 and silent, with the test's own file alone in the folder.
void expect_written_over_an_old_file(const Program& program, int test, const std::string& name) {
  harness::TempDir dir;
  harness::write_file(dir.file(name), "old content\r\n");
  const harness::Outcome outcome =
      harness::run(program.path, harness::Run::in(dir.path(), {std::to_string(test)}));
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out, "");
  expect_folder(dir.path(), {{test_file(program, test), correct_file(program, test)}});
}

// Where /proc is not the process file system (a tmpfs over it, or a chroot's plain folder that
// another user filled), a descriptor's name there can lead anywhere: here every /proc/self/fd/N
// is a link to a file in another folder, or to a FIFO. Such a /proc is not used; the name
// itself is opened again and must lead to the file checked before, so the test file and tmp.tmp in
// the folder are written, and the file and the FIFO elsewhere keep their bytes and their mode.
TEST(Faults, AProcThatIsNotTheProcessFileSystemIsNotFollowed) {
  struct Run {
    Program program;
    int test;
    std::string name;    // an old file in the folder, whose O_PATH open takes a descriptor
    std::string target;  // what every /proc/self/fd/N leads to, in the other folder
  } runs[] = {{kJat, 7, "jat7.in", "victim"}, {kZum, 5, kScratch, "fifo"}};
  for (const Run& r : runs) correct_file(r.program, r.test);
  const std::string victim = "someone else's file\r\n";
  harness::TempDir elsewhere;
  harness::write_file(elsewhere.file("victim"), victim);
  ASSERT_EQ(mkfifo(elsewhere.file("fifo").c_str(), 0644), 0);
  ASSERT_EQ(chmod(elsewhere.file("fifo").c_str(), 0644), 0);
  harness::OwnMount fake_proc(harness::OwnMount::Kind::kTmpfs, "", "/proc");
  if (!fake_proc.refused().empty()) GTEST_SKIP() << "no tmpfs over /proc: " << fake_proc.refused();
  ASSERT_EQ(mkdir("/proc/self", 0755), 0);
  ASSERT_EQ(mkdir("/proc/self/fd", 0755), 0);
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name + " with /proc/self/fd/N leading to " + r.target);
    for (int fd = 3; fd < 64; ++fd) {
      const std::string entry = "/proc/self/fd/" + std::to_string(fd);
      unlink(entry.c_str());
      ASSERT_EQ(symlink(elsewhere.file(r.target).c_str(), entry.c_str()), 0);
    }
    expect_written_over_an_old_file(r.program, r.test, r.name);
    expect_folder(elsewhere.path(), {{"victim", victim}, {"fifo", kAFifo}});
    struct stat fifo;
    ASSERT_EQ(stat(elsewhere.file("fifo").c_str(), &fifo), 0);
    EXPECT_EQ(fifo.st_mode & 07777, 0644u);
  }
}

// A /proc that is not the process file system can still lead into one: here /proc/self is a
// link to the folder of another process in a real procfs mounted elsewhere, and every
// descriptor of that process from 3 on reads a FIFO. The folder of descriptors reached that way
// is procfs, but not the run's own, so /proc is asked first whether it is procfs, and this one
// is not used either: the FIFO's reader sees no writer come and go, and the files in the
// folder are written.
TEST(Faults, AProcWhoseSelfLeadsToAnotherProcessIsNotFollowed) {
#ifdef PROGRAMS_ARE_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime would read the other process's /proc/self/maps";
#endif
  struct Run {
    Program program;
    int test;
    std::string name;  // an old file in the folder, whose O_PATH open takes a descriptor
  } runs[] = {{kJat, 7, "jat7.in"}, {kZum, 5, kScratch}};
  for (const Run& r : runs) correct_file(r.program, r.test);
  harness::TempDir elsewhere;
  ASSERT_EQ(mkfifo(elsewhere.file("fifo").c_str(), 0644), 0);
  const int reader = open(elsewhere.file("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  struct Holder {
    pid_t pid;
    ~Holder() {
      if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } holder{fork()};
  ASSERT_GE(holder.pid, 0);
  if (holder.pid == 0) {
    for (int fd = 3; fd < 64; ++fd) {
      if (fd != reader) dup2(reader, fd);
    }
    for (;;) pause();
  }
  harness::TempDir real_proc;
  harness::OwnMount bound_proc(harness::OwnMount::Kind::kBind, "/proc", real_proc.path());
  if (!bound_proc.refused().empty())
    GTEST_SKIP() << "no procfs elsewhere: " << bound_proc.refused();
  harness::OwnMount fake_proc(harness::OwnMount::Kind::kTmpfs, "", "/proc");
  if (!fake_proc.refused().empty()) GTEST_SKIP() << "no tmpfs over /proc: " << fake_proc.refused();
  ASSERT_EQ(symlink(real_proc.file(std::to_string(holder.pid)).c_str(), "/proc/self"), 0);
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name + " with /proc/self leading to another process");
    expect_written_over_an_old_file(r.program, r.test, r.name);
    // Linux tells a reader that a writer has come and gone by POLLHUP, and only then.
    struct pollfd waiting = {reader, POLLIN, 0};
    EXPECT_EQ(poll(&waiting, 1, 0), 0) << "revents " << waiting.revents;
  }
  close(reader);
}

// A file bound over the test file's name or over tmp.tmp (mount --bind) is the root of a
// mount: it has one name and looks like any plain file, but it is another folder's, and is
// refused with 5 like every file that is not the run's own, on every file system.
TEST(Faults, AFileMountedOverANameIsRefused) {
  struct Run {
    Program program;
    int test;
    std::string name;
    const char* out;
  } runs[] = {{kJat, 7, "jat7.in", "Runtime error 005 at 0000:0103.\r\n"},
              {kZum, 4, kScratch, "Runtime error 005 at 0000:0301.\r\n"}};
  const std::string victim = "someone else's file\r\n";
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name + " a file mounted over it");
    harness::TempDir dir;
    harness::TempDir elsewhere;
    harness::write_file(elsewhere.file("victim"), victim);
    harness::write_file(dir.file(r.name), "");
    {
      harness::OwnMount bound(harness::OwnMount::Kind::kBind, elsewhere.file("victim"),
                              dir.file(r.name));
      if (!bound.refused().empty()) GTEST_SKIP() << "no bind mount: " << bound.refused();
      expect_stop(harness::run(r.program.path,
                               harness::Run::in(dir.path(), {std::to_string(r.test)})),
                  r.out);
    }
    expect_folder(elsewhere.path(), {{"victim", victim}});
    Files left = {{r.name, ""}};
    if (r.name == kScratch) left["zum4.in"] = "";
    expect_folder(dir.path(), left);
  }
}

// A system without renameat2 (an older kernel, or a sandbox that filters it out, here with
// seccomp) refuses the deletion's rename with ENOSYS; the plain rename that the deletion then
// makes is the older renameat call, so tmp.tmp goes all the same.
TEST(Faults, NoRenameat2OnTheSystem) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the system-call filter is written for x86-64";
#else
  harness::TempDir dir;
  harness::TempDir outputs;
  const std::string out = outputs.file("out");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0 || chdir(dir.path().c_str()) != 0 ||
        prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      _exit(120);
    }
    execl(ZUMBUILD, "zumbuild", "4", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(harness::read_file(out), "");
  expect_folder(dir.path(), {{"zum4.in", correct_file(kZum, 4)}});
#endif
}

// A tmp.tmp that another user made is theirs: it could be open to them while the run writes it
// and reads it back, so it is refused with 5 and left as it is, also for root. A test file of
// another user is written, as a shell's redirection would write it.
TEST(Faults, AScratchFileOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
  const uid_t other = 65534;
  auto owner_and_mode = [](const std::string& path) {
    struct stat status;
    EXPECT_EQ(lstat(path.c_str(), &status), 0);
    return std::pair{status.st_uid, status.st_mode & 07777};
  };
  harness::TempDir dir;
  const std::string theirs = "theirs\r\n";
  harness::write_file(dir.file(kScratch), theirs);
  ASSERT_EQ(chown(dir.file(kScratch).c_str(), other, other), 0);
  ASSERT_EQ(chmod(dir.file(kScratch).c_str(), 0666), 0);
  expect_stop(harness::run(ZUMBUILD, harness::Run::in(dir.path(), {"4"})),
              "Runtime error 005 at 0000:0301.\r\n");
  expect_folder(dir.path(), {{kScratch, theirs}, {"zum4.in", ""}});
  EXPECT_EQ(owner_and_mode(dir.file(kScratch)), (std::pair{other, 0666u}));

  harness::TempDir second;
  harness::write_file(second.file("zum4.in"), theirs);
  ASSERT_EQ(chown(second.file("zum4.in").c_str(), other, other), 0);
  EXPECT_EQ(harness::run(ZUMBUILD, harness::Run::in(second.path(), {"4"})).exit_code, 0);
  expect_folder(second.path(), {{"zum4.in", correct_file(kZum, 4)}});
}

// A tmp.tmp of the run's own user, left open to others by an earlier program, is made the
// owner's alone before anything is written into it.
TEST(Faults, AnOwnScratchFileIsMadePrivate) {
  harness::TempDir dir;
  harness::write_file(dir.file(kScratch), "left by an earlier run\r\n");
  ASSERT_EQ(chmod(dir.file(kScratch).c_str(), 0666), 0);
  harness::Run how = harness::Run::in(dir.path(), {"11"});
  how.stop_once_written = "zum11.in";
  how.while_stopped = [&](int pid) {
    ASSERT_NE(pid, 0);
    struct stat status;
    ASSERT_EQ(stat(dir.file(kScratch).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
  };
  EXPECT_EQ(harness::run(ZUMBUILD, how).exit_code, 0);
  expect_folder(dir.path(), {{"zum11.in", correct_file(kZum, 11)}});
}

// A umask that takes every write bit: the files a run makes are still written, the scratch
// file is the owner's to read and write alone and goes at the end, and a later run in the
// folder meets only the read-only rule for a file that is already there.
TEST(Faults, StrictUmask) {
  harness::TempDir dir;
  auto run_with = [&](const Program& program, int test, unsigned umask) {
    harness::Run how = harness::Run::in(dir.path(), {std::to_string(test)});
    how.umask = umask;
    return harness::run(program.path, how);
  };
  auto mode_of = [&](const std::string& name) {
    struct stat status;
    return stat(dir.file(name).c_str(), &status) == 0 ? status.st_mode & 07777 : 0u;
  };
  for (auto [program, test] : kOneTestEach) {
    SCOPED_TRACE(test_file(program, test));
    harness::Outcome outcome = run_with(program, test, 0222);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(mode_of(test_file(program, test)), 0444u);
    // The same test again, now over a file that nobody may write.
    expect_stop(run_with(program, test, 022), "Runtime error 005 at 0000:0103.\r\n");
  }
  expect_folder(dir.path(), {{"jat7.in", correct_file(kJat, 7)},
                             {"zum4.in", correct_file(kZum, 4)},
                             {"vos5.in", correct_file(kVos, 5)}});

  // A run interrupted under that umask leaves a scratch file of mode 0600, which the next run
  // of the same user empties, reuses and deletes.
  harness::Run interrupted = harness::Run::in(dir.path(), {"11"});
  interrupted.umask = 0222;
  interrupted.interrupt_once_written = kScratch;
  EXPECT_EQ(harness::run(ZUMBUILD, interrupted).exit_code, 255);
  EXPECT_EQ(mode_of(kScratch), 0600u);
  EXPECT_EQ(run_with(kZum, 10, 0222).exit_code, 0);
  EXPECT_TRUE(harness::read_file(dir.file("zum10.in")) == correct_file(kZum, 10));
  EXPECT_FALSE(harness::exists(dir.file(kScratch)));
}

TEST(Faults, FileSizeLimitKeepsExactlyTheAcceptedBytes) {
  struct Case {
    Program program;
    int test;
    uint64_t limit;
    const char* out;
    size_t test_bytes;     // the start of the correct test file that is left
    size_t scratch_bytes;  // the same for the scratch file, or kAbsent
  } cases[] = {
      // Inside a block the write is taken in part; on a boundary the next write is refused;
      // near the end only the rest written at the close is lost.
      {kJat, 12, 1000, "Runtime error 101 at 0000:0202.\r\n", 1000, kAbsent},
      {kJat, 12, 1024, "Runtime error 101 at 0000:0202.\r\n", 1024, kAbsent},
      {kJat, 12, 48896, "Runtime error 101 at 0000:0104.\r\n", 48896, kAbsent},
      {kVos, 12, 1000, "Runtime error 101 at 0000:0401.\r\n", 1000, kAbsent},
      {kVos, 12, 1024, "Runtime error 101 at 0000:0403.\r\n", 1024, kAbsent},
      {kVos, 12, 9984, "Runtime error 101 at 0000:0104.\r\n", 9984, kAbsent},
      // zumbuild writes the whole scratch file before the count line: the test file is empty.
      {kZum, 11, 1000, "Runtime error 101 at 0000:0304.\r\n", 0, 1000},
      {kZum, 11, 1024, "Runtime error 101 at 0000:0304.\r\n", 0, 1024},
      {kZum, 4, 2350, "Runtime error 101 at 0000:0305.\r\n", 0, 2350},  // the scratch file's rest
      // The scratch file (2396 bytes) fits and is deleted as usual; the test file (2399 bytes)
      // loses its last two at the close.
      {kZum, 4, 2397, "Runtime error 101 at 0000:0104.\r\n", 2397, kAbsent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test_file(c.program, c.test) + " limit " + std::to_string(c.limit));
    harness::TempDir dir;
    harness::Run how = harness::Run::in(dir.path(), {std::to_string(c.test)});
    how.file_size_limit = c.limit;
    expect_stop(harness::run(c.program.path, how), c.out);
    expect_folder(dir.path(), prefixes(c.program, c.test, c.test_bytes, c.scratch_bytes));
  }
}

TEST(Faults, FullDiskKeepsWhatItTook) {
  struct Case {
    Program program;
    int test;
    uint32_t disk_kib;
    const char* out;
    size_t test_bytes;
    size_t scratch_bytes;
  } cases[] = {
      {kJat, 7, 32, "Runtime error 101 at 0000:0202.\r\n", 32768, kAbsent},
      {kVos, 12, 8, "Runtime error 101 at 0000:0403.\r\n", 8192, kAbsent},
      // The scratch file takes the whole disk before the test file gets a byte.
      {kZum, 11, 256, "Runtime error 101 at 0000:0304.\r\n", 0, 262144},
      // The scratch file fits in 22 pages of 4 KiB; the test file gets the 10 pages left.
      {kZum, 7, 128, "Runtime error 101 at 0000:0309.\r\n", 40960, 87746},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test_file(c.program, c.test) + " on " + std::to_string(c.disk_kib) + " KiB");
    const Files expected = prefixes(c.program, c.test, c.test_bytes, c.scratch_bytes);
    harness::SmallDisk disk(c.disk_kib);
    if (!disk.refused().empty()) GTEST_SKIP() << "no small disk to fill: " << disk.refused();
    harness::Outcome outcome =
        harness::run(c.program.path, harness::Run::in(disk.path(), {std::to_string(c.test)}));
    expect_stop(outcome, c.out);
    expect_folder(disk.path(), expected);
  }
}

// Both files of a pair list exist together until the end: on a disk with room for tmp.tmp and
// most of zum11.in but not both whole (tmp.tmp takes 2122 pages of 4 KiB, zum11.in would take
// as many, the disk has 4243), the run fails where the disk is full, and tmp.tmp stays whole.
TEST(Faults, BothFilesOfAPairListNeedTheirRoomTogether) {
  harness::SmallDisk disk(16972);
  if (!disk.refused().empty()) GTEST_SKIP() << "no small disk to fill: " << disk.refused();
  const std::string& correct = correct_file(kZum, 11);
  const size_t test_bytes = (4243 - 2122) * 4096;
  // The block that found the disk full ends on a line end or inside a line.
  const char last = correct[test_bytes + 127];
  expect_stop(harness::run(ZUMBUILD, harness::Run::in(disk.path(), {"11"})),
              last == '\r' || last == '\n' ? "Runtime error 101 at 0000:030A.\r\n"
                                           : "Runtime error 101 at 0000:0309.\r\n");
  expect_folder(disk.path(), prefixes(kZum, 11, test_bytes, correct_scratch(11).size()));
}

// The three standard descriptors are open and the limit leaves no descriptor for the test
// file, or for zumbuild only the one that the test file takes.
struct HandleCase {
  Program program;
  int test;
  uint64_t limit;
  const char* out;
  Files left;
};

void expect_handle_case(const HandleCase& c) {
  SCOPED_TRACE(test_file(c.program, c.test) + " limit " + std::to_string(c.limit));
  harness::TempDir dir;
  harness::Run how = harness::Run::in(dir.path(), {std::to_string(c.test)});
  how.open_file_limit = c.limit;
  expect_stop(harness::run(c.program.path, how), c.out);
  expect_folder(dir.path(), c.left);
}

TEST(Faults, NoFileHandleForTheTestFile) {
  if (!PROGRAMS_ARE_STATIC) {
    // The dynamic loader needs a descriptor of its own to open the libraries, so the program
    // would stop before it starts; sanitizer builds cannot link statically.
    GTEST_SKIP() << "a dynamically linked program cannot start without a free descriptor";
  }
  const HandleCase cases[] = {
      {kJat, 7, 3, "Runtime error 004 at 0000:0103.\r\n", {}},
      {kVos, 5, 3, "Runtime error 004 at 0000:0103.\r\n", {}},
      {kZum, 5, 3, "Runtime error 004 at 0000:0103.\r\n", {}},
  };
  for (const HandleCase& c : cases) expect_handle_case(c);
}

TEST(Faults, NoFileHandleForTheScratchFile) {
  expect_handle_case({kZum, 5, 4, "Runtime error 004 at 0000:0301.\r\n", {{"zum5.in", ""}}});
}

TEST(Faults, CurrentFolderRemovedBeforeTheRun) {
  for (auto [program, test] : kOneTestEach) {
    SCOPED_TRACE(test_file(program, test));
    harness::TempDir dir;
    harness::Run how = harness::Run::in(dir.path(), {std::to_string(test)});
    how.remove_dir_first = true;
    expect_stop(harness::run(program.path, how), "Runtime error 003 at 0000:0103.\r\n");
    EXPECT_FALSE(harness::exists(dir.path()));
  }
}

// Standard output that takes nothing: the messages fail with the code of the failed write, a
// run without a message ends normally, and a failure line that cannot be shown still leaves
// its code as the exit code.
TEST(Faults, StandardOutputThatTakesNothing) {
  struct Case {
    harness::Output output;
    const char* what;
    int code;
  } cases[] = {
      {harness::Output::kDevFull, "on /dev/full", 101},
      {harness::Output::kClosed, "closed", 6},
      {harness::Output::kBrokenPipe, "a pipe with no reader", 160},
  };
  for (const Case& c : cases) {
    for (auto [program, test] : kOneTestEach) {
      const std::string name = test_file(program, test);
      const std::string number = std::to_string(test);
      struct Attempt {
        std::vector<std::string> args;
        bool read_only_test_file;
        int exit_code;
        Files left;
      } attempts[] = {
          {{}, false, c.code, {}},      // the usage message
          {{"99"}, false, c.code, {}},  // the range message
          {{number}, false, 0, {{name, correct_file(program, test)}}},
          {{number}, true, 5, {{name, "old content\r\n"}}},
      };
      for (const Attempt& r : attempts) {
        SCOPED_TRACE(std::string(program.task_code) + " [" + (r.args.empty() ? "" : r.args[0]) +
                     (r.read_only_test_file ? "] over a read-only file" : "]") +
                     ", standard output " + c.what);
        harness::TempDir dir;
        if (r.read_only_test_file) {
          harness::write_file(dir.file(name), "old content\r\n");
          chmod(dir.file(name).c_str(), 0444);
        }
        harness::Run how = harness::Run::in(dir.path(), r.args);
        how.output = c.output;
        harness::Outcome outcome = harness::run(program.path, how);
        EXPECT_EQ(outcome.signal, 0);  // no death by SIGPIPE
        EXPECT_EQ(outcome.exit_code, r.exit_code);
        expect_folder(dir.path(), r.left);
      }
    }
  }
}

// With descriptor 1 closed a file opened by the program must not take its place, or the
// failure line would be written into it.
TEST(Faults, ClosedStandardOutputNeverBecomesAFile) {
  harness::TempDir dir;
  harness::Run how = harness::Run::in(dir.path(), {"5"});
  how.output = harness::Output::kClosed;
  how.open_file_limit = 4;  // the test file is opened, the scratch file is refused
  harness::Outcome outcome = harness::run(ZUMBUILD, how);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.exit_code, 4);
  expect_folder(dir.path(), {{"zum5.in", ""}});
}

// Someone who ignores the lock changes the scratch file of zumbuild 11 while the run is
// stopped, in its first pass (once tmp.tmp holds a byte) or its second (once zum11.in does).
// The run never ends with 0 over a wrong file, and never deletes a file it did not make.
TEST(Faults, ScratchFileChangedBehindTheRun) {
  const std::string correct = correct_file(kZum, 11);
  const std::string scratch = correct_scratch(11);
  const size_t count_line = correct.find("\r\n") + 2;
  std::string first_pair_changed = scratch;
  first_pair_changed[0] = '9';  // "9 2": the lines keep their shape
  std::string zeros_in_front = scratch;
  zeros_in_front.replace(0, 16, std::string(16, '\0'));  // three line ends lost
  const std::string someone_elses = "someone else's\r\n";

  auto overwrite = [](const std::string& with) {
    return [with](const std::string& path) {
      int fd = open(path.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(pwrite(fd, with.data(), with.size(), 0), static_cast<ssize_t>(with.size()));
      close(fd);
    };
  };
  auto replace = [&](bool by_rename) {
    return [&, by_rename](const std::string& path) {
      if (by_rename) {
        harness::write_file(path + ".new", someone_elses);
        ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
      } else {
        ASSERT_EQ(unlink(path.c_str()), 0);
        harness::write_file(path, someone_elses);
      }
    };
  };
  struct Case {
    const char* what;
    const char* stop_once_written;
    std::function<void(const std::string& scratch_path)> change;
    const char* out;
    std::string test_source;  // the test file left is a start of this, in whole blocks
    size_t test_bytes;        // and exactly this long, or kAbsent
    std::string scratch_left;
  } cases[] = {
      {"a digit overwritten in place", kScratch, overwrite("9"),
       "Runtime error 154 at 0000:0308.\r\n", correct.substr(0, count_line) + first_pair_changed,
       kAbsent, first_pair_changed},
      {"zeros written over the first lines", kScratch, overwrite(std::string(16, '\0')),
       "Runtime error 154 at 0000:0308.\r\n", correct.substr(0, count_line) + zeros_in_front,
       kAbsent, zeros_in_front},
      {"emptied in the second pass", "zum11.in",
       [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 0), 0); },
       "Runtime error 100 at 0000:0308.\r\n", correct, kAbsent, ""},
      {"a file renamed over it", kScratch, replace(true),
       "Runtime error 002 at 0000:030B.\r\n", correct, correct.size() / 128 * 128,
       someone_elses},
      {"deleted and made anew", "zum11.in", replace(false),
       "Runtime error 002 at 0000:030B.\r\n", correct, correct.size() / 128 * 128,
       someone_elses},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::TempDir dir;
    harness::Run how = harness::Run::in(dir.path(), {"11"});
    how.stop_once_written = c.stop_once_written;
    how.while_stopped = [&](int pid) {
      ASSERT_NE(pid, 0);
      // Stopped in the pass the case is about: the first leaves the test file empty, the
      // second starts with the whole scratch file written.
      const bool first_pass = std::string(c.stop_once_written) == kScratch;
      const size_t test_size = harness::read_file(dir.file("zum11.in")).size();
      if (first_pass) {
        ASSERT_EQ(test_size, 0u);
      } else {
        ASSERT_EQ(harness::read_file(dir.file(kScratch)), scratch);
        ASSERT_LT(test_size, correct.size() - 1024);
      }
      c.change(dir.file(kScratch));
    };
    expect_stop(harness::run(ZUMBUILD, how), c.out);
    const std::string left = harness::read_file(dir.file("zum11.in"));
    EXPECT_EQ(left.size() % 128, 0u);
    if (c.test_bytes != kAbsent) {
      EXPECT_EQ(left.size(), c.test_bytes);
    }
    EXPECT_TRUE(left == c.test_source.substr(0, left.size())) << left.size() << " bytes";
    expect_folder(dir.path(), {{"zum11.in", left}, {kScratch, c.scratch_left}});
  }
}

TEST(Faults, InterruptKeyEndsTheRunWith255) {
  const std::string test_bytes = correct_file(kZum, 11);
  const std::string scratch_bytes = correct_scratch(11);
  // Both files are still there with what the system had received: whole blocks, or all of the
  // scratch file once its first pass was over.
  auto expect_received = [](const std::string& path, const std::string& correct) {
    ASSERT_TRUE(harness::exists(path)) << path;
    std::string got = harness::read_file(path);
    EXPECT_EQ(got, correct.substr(0, got.size())) << path;
    EXPECT_TRUE(got.size() % 128 == 0 || got.size() == correct.size()) << path;
  };
  // In the first pass, once the scratch file holds a block, and in the second, once the test
  // file does; by then the handler is surely in place.
  for (const char* written : {kScratch, "zum11.in"}) {
    SCOPED_TRACE(std::string("SIGINT once ") + written + " holds a block");
    harness::TempDir dir;
    harness::Run how = harness::Run::in(dir.path(), {"11"});
    how.interrupt_once_written = written;
    harness::Outcome outcome = harness::run(ZUMBUILD, how);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exit_code, 255);
    EXPECT_EQ(outcome.out, "");
    expect_received(dir.file("zum11.in"), test_bytes);
    expect_received(dir.file(kScratch), scratch_bytes);
  }
}

TEST(Faults, InterruptKeyIgnoredFromTheStartStaysIgnored) {
  harness::TempDir dir;
  harness::Run how = harness::Run::in(dir.path(), {"11"});
  how.interrupt_once_written = kScratch;
  how.interrupt_ignored = true;
  harness::Outcome outcome = harness::run(ZUMBUILD, how);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(harness::read_file(dir.file("zum11.in")), correct_file(kZum, 11));
  EXPECT_FALSE(harness::exists(dir.file(kScratch)));
}

}  // namespace
