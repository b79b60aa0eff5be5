// Failures made by the operating system itself, with the real programs: the exit code, the
// exact failure line and the bytes left on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/harness.h"

namespace {

// The correct file of a test, from a run on its own.
std::string correct_file(const char* program, const std::string& name, int test) {
  harness::TempDir dir;
  harness::run(program, harness::Run::in(dir.path(), {std::to_string(test)}));
  return harness::read_file(dir.file(name));
}

TEST(Faults, ReadOnlyTestFileKeepsItsContent) {
  harness::TempDir dir;
  harness::write_file(dir.file("jat7.in"), "old content");
  chmod(dir.file("jat7.in").c_str(), 0444);  // refused also when the tests run as root
  harness::Outcome outcome = harness::run(JATBUILD, harness::Run::in(dir.path(), {"7"}));
  EXPECT_EQ(outcome.exit_code, 5);
  EXPECT_EQ(outcome.out, "Runtime error 005 at 0000:0103.\r\n");
  EXPECT_EQ(harness::read_file(dir.file("jat7.in")), "old content");
}

TEST(Faults, FileSizeLimitKeepsExactlyTheAcceptedBlocks) {
  const std::string correct = correct_file(JATBUILD, "jat12.in", 12);
  struct Case {
    uint64_t limit;
    const char* out;
  } cases[] = {
      {1000, "Runtime error 101 at 0000:0202.\r\n"},  // inside a block: the write is short
      {1024, "Runtime error 101 at 0000:0202.\r\n"},  // on a boundary: the write is refused
      {48896, "Runtime error 101 at 0000:0104.\r\n"},  // only the rest at the close is lost
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    harness::TempDir dir;
    harness::Run how = harness::Run::in(dir.path(), {"12"});
    how.file_size_limit = c.limit;
    harness::Outcome outcome = harness::run(JATBUILD, how);
    EXPECT_EQ(outcome.exit_code, 101);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(harness::read_file(dir.file("jat12.in")), correct.substr(0, c.limit));
  }
}

TEST(Faults, MessageToAFullDeviceFails) {
  harness::TempDir dir;
  harness::Run how = harness::Run::in(dir.path(), {});
  how.output = harness::Output::kDevFull;
  EXPECT_EQ(harness::run(JATBUILD, how).exit_code, 101);
  how.args = {"6"};
  EXPECT_EQ(harness::run(JATBUILD, how).exit_code, 101);
  how.args = {"7"};  // writes nothing to standard output, so nothing fails
  EXPECT_EQ(harness::run(JATBUILD, how).exit_code, 0);
  EXPECT_TRUE(harness::list_dir(dir.path()) == std::vector<std::string>{"jat7.in"});
}

}  // namespace
