// Runs at once in one folder, as a user who starts several gets them: zumbuild's tests 4 to 11
// share tmp.tmp, and each must either complete or stop at once with 32, never spoil another.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

using harness::kZum;
const std::string kScratchLocked = "Runtime error 032 at 0000:0301.\r\n";

// Starts zumbuild with each test number in dir at the same moment, its standard output into a
// file of outputs, and gives each one's exit code, or -1 for one a signal ended.
std::vector<int> run_at_once(const std::vector<int>& tests, const harness::TempDir& dir,
                             const harness::TempDir& outputs) {
  int go[2];
  if (pipe(go) != 0) std::abort();
  std::vector<pid_t> children;
  for (int test : tests) {
    const std::string number = std::to_string(test);
    const std::string out = outputs.file("zum" + number + ".out");
    pid_t child = fork();
    if (child < 0) std::abort();
    if (child == 0) {
      // Every child waits for the end of the pipe, which comes to all of them at once.
      close(go[1]);
      char byte;
      if (read(go[0], &byte, 1) != 0 || chdir(dir.path().c_str()) != 0) _exit(120);
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(120);
      for (int other = 3; other < 1024; ++other) close(other);
      execl(ZUMBUILD, "zumbuild", number.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    children.push_back(child);
  }
  close(go[0]);
  close(go[1]);
  std::vector<int> codes;
  for (pid_t child : children) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return codes;
}

// Eight zumbuild runs at once in one folder, tests 4 to 11, round after round in the same
// folder: every run ends with 0 and leaves its file as the manifest has it, or ends with 32 at
// tmp.tmp, held by another run, and leaves its own file empty; after each round no tmp.tmp and
// no private name is left. ZUMBUILD_ROUNDS asks for more rounds, for a longer soak by hand.
TEST(ConcurrentRuns, EightZumbuildRunsInOneFolderEndWith0Or32) {
  const char* asked = std::getenv("ZUMBUILD_ROUNDS");
  const int rounds = asked != nullptr ? std::atoi(asked) : 60;
  const std::vector<int> tests = {4, 5, 6, 7, 8, 9, 10, 11};
  for (int test : tests) harness::correct_file(kZum, test);  // before the clock starts
  harness::TempDir dir;
  harness::TempDir outputs;
  int completed = 0;
  for (int round = 1; round <= rounds; ++round) {
    const std::vector<int> codes = run_at_once(tests, dir, outputs);
    for (size_t at = 0; at < tests.size(); ++at) {
      const std::string name = harness::test_file(kZum, tests[at]);
      SCOPED_TRACE("round " + std::to_string(round) + ", " + name);
      const std::string out = harness::read_file(outputs.file("zum" + std::to_string(tests[at]) +
                                                               ".out"));
      const std::string left = harness::read_file(dir.file(name));
      if (codes[at] == 0) {
        ++completed;
        EXPECT_EQ(out, "");
        EXPECT_TRUE(left == harness::correct_file(kZum, tests[at])) << left.size() << " bytes";
      } else {
        EXPECT_EQ(codes[at], 32);
        EXPECT_EQ(out, kScratchLocked);
        EXPECT_TRUE(left.empty()) << left.size() << " bytes";
      }
    }
    std::vector<std::string> expected;
    for (int test : tests) expected.push_back(harness::test_file(kZum, test));
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(harness::list_dir(dir.path()), expected) << "round " << round;
  }
  // Not a figure to meet, but a run that never completes proves nothing.
  EXPECT_GE(completed, rounds);
  std::printf("%d rounds of %zu runs: %d completed, the others stopped with 32\n", rounds,
              tests.size(), completed);
}

}  // namespace
