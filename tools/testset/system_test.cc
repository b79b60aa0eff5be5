// The pool of children alone, as the judge and pack lean on it: the limits a child is held to,
// the times wait4 gives, the sealed standard input that no run can change, the parent-death
// signal and the watchdog that end the children of a testset that was killed, and a refusal for
// want of descriptors told apart from the others.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"
#include "tools/testset/system.h"

namespace {

void take_signals_once() {
  static bool taken = false;
  if (!taken) sys::take_interrupts();
  taken = true;
}

struct Outcome {
  int child = 0;
  std::string error;
  sys::Ended ended;
  std::string said;  // standard output and error
};

// Runs one child to its end.
Outcome run(sys::Start how) {
  take_signals_once();
  sys::Tail said;
  how.output = &said;
  how.errors = &said;
  Outcome outcome;
  outcome.child = sys::start(how, &outcome.error);
  while (outcome.child != 0 && sys::wait(&outcome.ended) == sys::Wait::kEnded &&
         outcome.ended.child != outcome.child) {
  }
  outcome.said = said.last_lines(50, false);
  return outcome;
}

Outcome run_shell(const std::string& script, sys::Limits limits = {}, int input = -1) {
  sys::Start how;
  how.argv = {"/bin/sh", "-c", script};
  how.limits = limits;
  how.input = input;
  how.own_group = true;
  return run(how);
}

// The limits each child is held to, as the child itself sees them, and what it starts with when
// none is set: the limits of testset, no signal blocked and none ignored that testset ignores.
TEST(Children, AreHeldToTheirLimitsAndStartWithTheirSignalsAtDefault) {
  std::vector<int> cores = sys::usable_cores();
  ASSERT_FALSE(cores.empty());
  struct rlimit stack = {};
  getrlimit(RLIMIT_STACK, &stack);
  std::string hard_stack = stack.rlim_max == RLIM_INFINITY
                               ? "unlimited"
                               : std::to_string(stack.rlim_max / 1024);
  std::string own_stack = stack.rlim_cur == RLIM_INFINITY
                              ? "unlimited"
                              : std::to_string(stack.rlim_cur / 1024);
  sys::Limits held;
  held.address_space = 512ull << 20;
  held.cpu_seconds = 7;
  held.unlimited_stack = true;
  held.no_core = true;
  held.core = cores.back();
  const std::string script =
      "echo $(ulimit -v) $(ulimit -t) $(ulimit -s) $(ulimit -c); "
      "grep -E '^(Cpus_allowed_list|SigBlk|SigIgn):' /proc/self/status | tr -s '\\t' ' '";
  struct Case {
    const char* name;
    sys::Limits limits;
    std::string first_line;
  };
  struct rlimit core = {};
  getrlimit(RLIMIT_CORE, &core);
  std::string own_core =
      core.rlim_cur == RLIM_INFINITY ? "unlimited" : std::to_string(core.rlim_cur / 512);
  const Case cases[] = {
      {"held", held,
       "524288 7 " + hard_stack + " 0"},
      {"free", sys::Limits(), "unlimited unlimited " + own_stack + " " + own_core},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    Outcome outcome = run_shell(script, one.limits);
    ASSERT_NE(outcome.child, 0) << outcome.error;
    EXPECT_EQ(outcome.ended.exit_code, 0) << outcome.said;
    std::istringstream lines(outcome.said);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, one.first_line);
    std::string rest((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
    rest += '\n';
    if (one.limits.core >= 0) {
      EXPECT_NE(rest.find("Cpus_allowed_list: " + std::to_string(one.limits.core) + "\n"),
                std::string::npos)
          << rest;
    }
    EXPECT_NE(rest.find("SigBlk: 0000000000000000\n"), std::string::npos) << rest;
    // SIGPIPE and SIGXFSZ, which testset ignores, are the child's own again.
    EXPECT_NE(rest.find("SigIgn: 0000000000000000\n"), std::string::npos) << rest;
  }
}

// User and system time come from wait4, the wall time from the start to the exit: a child that
// spins has the one, a child that sleeps only the other.
TEST(Children, AreTimedInCpuAndWallMilliseconds) {
  Outcome spinning = run_shell("i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done");
  Outcome sleeping = run_shell("exec sleep 0.3");
  ASSERT_EQ(spinning.ended.exit_code, 0) << spinning.said;
  ASSERT_EQ(sleeping.ended.exit_code, 0) << sleeping.said;
  EXPECT_GT(spinning.ended.cpu_ms, 50);
  EXPECT_GE(spinning.ended.wall_ms + 20, spinning.ended.cpu_ms);
  EXPECT_LT(sleeping.ended.cpu_ms, 100);
  EXPECT_GE(sleeping.ended.wall_ms, 300);
  EXPECT_LT(sleeping.ended.wall_ms, 3000);
}

// The sealed copy holds the file's bytes as they were when it was made, and each run of a test
// reads them whole from the start; a run that writes through its standard input, or opens it
// anew to write, changes nothing, nor does testset itself.
TEST(Children, ShareASealedStandardInputThatNoneCanChange) {
  harness::TempDir dir;
  harness::write_file(dir.file("in"), "3\n1 2 3\n");
  int original = open(dir.file("in").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(original, 0);
  std::string error;
  int copy = sys::sealed_copy(original, &error);
  ASSERT_GE(copy, 0) << error;
  harness::write_file(dir.file("in"), "changed\n");
  EXPECT_LT(write(copy, "x", 1), 0);
  EXPECT_LT(ftruncate(copy, 0), 0);
  std::string reopened = "/proc/self/fd/" + std::to_string(copy);
  int writable = open(reopened.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (writable >= 0) {
    EXPECT_LT(write(writable, "x", 1), 0);
    close(writable);
  }
  for (const char* script : {"cat", "echo X >>/dev/stdin; echo Y >/dev/stdin; cat",
                             "head -c 2 >/dev/null; cat; exec 0<>/dev/stdin; echo Z >&0", "cat"}) {
    SCOPED_TRACE(script);
    Outcome outcome = run_shell("{ " + std::string(script) + "; } 2>/dev/null", {}, copy);
    ASSERT_NE(outcome.child, 0) << outcome.error;
    std::string expected = std::string(script).starts_with("head") ? "1 2 3" : "3\n1 2 3";
    EXPECT_EQ(outcome.said, expected);
  }
  char bytes[16] = {};
  EXPECT_EQ(pread(copy, bytes, sizeof bytes, 0), 8);
  EXPECT_STREQ(bytes, "3\n1 2 3\n");
  close(copy);
  close(original);
}

// Whether the process has ended (or is a zombie) within about ms.
bool gone(pid_t pid, int ms) {
  for (int tries = 0; tries < ms / 10; ++tries) {
    std::string stat = harness::read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty() || stat.find(") Z ") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A process that uses the pool, starts a child that starts a grandchild, and is then killed with
// SIGKILL: its child goes with it by the parent-death signal. The grandchild does not get that
// signal (the kernel clears it at a fork), so it outlives a plain child; in a process group of
// its own, which the watchdog knows, it is ended too.
TEST(Children, EndWithAKilledParentAndTheWatchdogEndsTheirGroups) {
  for (bool own_group : {false, true}) {
    SCOPED_TRACE(own_group ? "in a group of its own" : "in the parent's group");
    harness::TempDir dir;
    std::string pids = dir.file("pids");
    pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
      take_signals_once();
      sys::Start how;
      how.argv = {"/bin/sh", "-c",
                  "sleep 30 & echo $! >\"$0\".part; echo $$ >>\"$0\".part; mv \"$0\".part \"$0\"; "
                  "exec sleep 30",
                  pids};
      how.own_group = own_group;
      std::string error;
      if (sys::start(how, &error) == 0) _exit(1);
      while (access(pids.c_str(), F_OK) != 0) usleep(5000);
      raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(parent, &status, 0), parent);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::istringstream listed(harness::read_file(pids));
    pid_t grandchild = 0, child = 0;
    listed >> grandchild >> child;
    ASSERT_GT(child, 0);
    EXPECT_TRUE(gone(child, 3000));
    EXPECT_EQ(gone(grandchild, own_group ? 3000 : 300), own_group);
    kill(grandchild, SIGKILL);
  }
}

// What a child leaves running in a session of its own comes to testset and is killed as the
// child is seen to end, before the next run; end_left_behind() then has nothing left to name.
TEST(Children, WhatAChildLeavesInASessionOfItsOwnEndsWithIt) {
  harness::TempDir dir;
  std::string pid_file = dir.file("pid");
  Outcome outcome = run_shell("setsid sh -c 'echo $$ >\"$0\"; exec sleep 30' " + pid_file +
                              " & while [ ! -s " + pid_file + " ]; do sleep 0.01; done");
  ASSERT_EQ(outcome.ended.exit_code, 0) << outcome.said;
  pid_t left = std::stoi(harness::read_file(pid_file));
  EXPECT_TRUE(gone(left, 3000));
  EXPECT_TRUE(sys::end_left_behind().empty());
}

// With every descriptor taken, a start is refused as busy, with the system's reason, so that a
// pool that runs other children waits for one; a program that is not there is no such refusal.
TEST(Children, ARefusalForWantOfDescriptorsIsToldApart) {
  pid_t tried = fork();
  ASSERT_GE(tried, 0);
  if (tried == 0) {
    take_signals_once();
    struct rlimit few = {32, 32};
    setrlimit(RLIMIT_NOFILE, &few);
    while (open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
    }
    sys::Start how;
    how.argv = {"/bin/true"};
    sys::Tail said;
    how.output = &said;
    std::string error;
    bool busy = false;
    int code = sys::start(how, &error, &busy) == 0 && busy &&
                       error == std::string(strerror(EMFILE))
                   ? 0
                   : 1;
    close(20);
    close(21);
    close(22);
    close(23);
    how.argv = {"/nonexistent/program"};
    if (sys::start(how, &error, &busy) != 0 || busy ||
        error != std::string(strerror(ENOENT))) {
      code += 2;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(tried, &status, 0), tried);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
