// Failures made by the operating system itself, with the real programs: the exit code, the
// exact failure line and the bytes left on disk, one table per kind of fault. Two zumbuild runs
// in one folder at the same time are ZumbuildFaults.ConcurrentRunsInOneFolder in pairs_test.cc.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

struct Program {
  const char* path;
  const char* task_code;
};
const Program kJat = {JATBUILD, "jat"};
const Program kZum = {ZUMBUILD, "zum"};
const Program kVos = {VOSBUILD, "vos"};

std::string test_file(const Program& program, int test) {
  return program.task_code + std::to_string(test) + ".in";
}

// The correct file of a test, from a run on its own.
const std::string& correct_file(const Program& program, int test) {
  static std::map<std::string, std::string> files;
  const std::string name = test_file(program, test);
  auto found = files.find(name);
  if (found == files.end()) {
    found = files.emplace(name, harness::written_test(program.path, program.task_code, test)).first;
  }
  return found->second;
}

// zumbuild's scratch file when it is complete: the pair lines, each with its line end.
std::string correct_scratch(int test) {
  const std::string& bytes = correct_file(kZum, test);
  return bytes.substr(bytes.find("\r\n") + 2) + "\r\n";
}

constexpr size_t kAbsent = std::string::npos;
const std::string kAFolder = "(a folder)";

// Every name in a folder with its bytes; kAFolder stands for a folder.
using Files = std::map<std::string, std::string>;

Files files_in(const std::string& dir) {
  Files found;
  for (const std::string& name : harness::list_dir(dir)) {
    struct stat status;
    std::string path = dir + "/" + name;
    bool is_folder = stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    found[name] = is_folder ? kAFolder : harness::read_file(path);
  }
  return found;
}

// Compares file by file and tells sizes and the first differing byte, never megabytes of text.
void expect_folder(const std::string& dir, const Files& expected) {
  Files found = files_in(dir);
  std::vector<std::string> found_names;
  std::vector<std::string> expected_names;
  for (const auto& [name, bytes] : found) found_names.push_back(name);
  for (const auto& [name, bytes] : expected) expected_names.push_back(name);
  ASSERT_EQ(found_names, expected_names);
  for (const auto& [name, bytes] : expected) {
    const std::string& got = found[name];
    if (got == bytes) continue;
    size_t at = 0;
    while (at < got.size() && at < bytes.size() && got[at] == bytes[at]) ++at;
    ADD_FAILURE() << name << ": " << got.size() << " bytes instead of " << bytes.size()
                  << ", first difference at byte " << at;
  }
}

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
    expected["tmp.tmp"] = correct_scratch(test).substr(0, scratch_bytes);
  }
  return expected;
}

TEST(Faults, SomethingInTheWayOfAFile) {
  struct Case {
    Program program;
    int test;
    const char* in_the_way;
    bool read_only_file;  // a file that nobody may write, or else a folder
    const char* out;
  } cases[] = {
      {kJat, 7, "jat7.in", true, "Runtime error 005 at 0000:0103.\r\n"},
      {kZum, 4, "zum4.in", true, "Runtime error 005 at 0000:0103.\r\n"},
      {kVos, 5, "vos5.in", true, "Runtime error 005 at 0000:0103.\r\n"},
      {kZum, 4, "tmp.tmp", true, "Runtime error 005 at 0000:0301.\r\n"},
      {kJat, 7, "jat7.in", false, "Runtime error 005 at 0000:0103.\r\n"},
      {kZum, 4, "zum4.in", false, "Runtime error 005 at 0000:0103.\r\n"},
      {kVos, 5, "vos5.in", false, "Runtime error 005 at 0000:0103.\r\n"},
      {kZum, 4, "tmp.tmp", false, "Runtime error 005 at 0000:0301.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in_the_way) + (c.read_only_file ? " read-only" : " a folder"));
    harness::TempDir dir;
    const std::string path = dir.file(c.in_the_way);
    if (c.read_only_file) {
      harness::write_file(path, "old content\r\n");
      chmod(path.c_str(), 0444);  // refused also when the tests run as root
    } else {
      mkdir(path.c_str(), 0755);
    }
    harness::Outcome outcome =
        harness::run(c.program.path, harness::Run::in(dir.path(), {std::to_string(c.test)}));
    expect_stop(outcome, c.out);
    Files expected = {{c.in_the_way, c.read_only_file ? "old content\r\n" : kAFolder}};
    // The scratch file comes after the test file, which is then created and still empty.
    if (std::string(c.in_the_way) == "tmp.tmp") expected[test_file(c.program, c.test)] = "";
    expect_folder(dir.path(), expected);
  }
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
      // near the end only the rest handed on at the close is lost.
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
  for (auto [program, test] : {std::pair{kJat, 7}, {kZum, 4}, {kVos, 5}}) {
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
    for (auto [program, test] : {std::pair{kJat, 7}, {kZum, 4}, {kVos, 5}}) {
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
  for (const char* written : {"tmp.tmp", "zum11.in"}) {
    SCOPED_TRACE(std::string("SIGINT once ") + written + " holds a block");
    harness::TempDir dir;
    harness::Run how = harness::Run::in(dir.path(), {"11"});
    how.interrupt_once_written = written;
    harness::Outcome outcome = harness::run(ZUMBUILD, how);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exit_code, 255);
    EXPECT_EQ(outcome.out, "");
    expect_received(dir.file("zum11.in"), test_bytes);
    expect_received(dir.file("tmp.tmp"), scratch_bytes);
  }
}

TEST(Faults, InterruptKeyIgnoredFromTheStartStaysIgnored) {
  harness::TempDir dir;
  harness::Run how = harness::Run::in(dir.path(), {"11"});
  how.interrupt_once_written = "tmp.tmp";
  how.interrupt_ignored = true;
  harness::Outcome outcome = harness::run(ZUMBUILD, how);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(harness::read_file(dir.file("zum11.in")), correct_file(kZum, 11));
  EXPECT_FALSE(harness::exists(dir.file("tmp.tmp")));
}

}  // namespace
