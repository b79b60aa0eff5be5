// Faults that the machine does not make on demand, made through the system calls of the fault
// seam (tests/fault_seam.h) in the generators as the programs build them: a call that fails
// with a given error, a short read, a write that reports more than it was given, a signal in
// the middle of the deletion, a name that changes between two calls, a second run at a chosen
// moment. Each case checks the exit code, the failure line and every byte left in the folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness.h"

namespace {

using harness::kJat;
using harness::kZum;
using harness::Program;

// The plans of the fault seam and the files left name zumbuild's scratch file as tmp.tmp, and
// its private name as .tmp.tmp. and a tag: written out, so that a row reads as the calls it
// fails, and held here against the name the program uses.
static_assert(std::string_view(harness::kScratch) == "tmp.tmp",
              "the scratch file has a new name: the plans and files below still say tmp.tmp");

using harness::correct_file;
std::string correct_scratch(int test) { return harness::correct_scratch(kZum, test); }

// The start of the correct test file, in whole blocks.
std::string whole_blocks(const Program& program, int test, size_t blocks) {
  return correct_file(program, test).substr(0, blocks * 128);
}

const std::string kSomeoneElses = "someone else's\r\n";
const std::string kStale = "left by an earlier run\r\n";

struct Case {
  const char* what;
  Program program;
  std::vector<std::string> args;  // the test number, or nothing
  std::string plan;
  harness::Files before;  // what the folder holds before the run
  int exit_code;          // -1 for a run that a signal ends
  std::string out;
  harness::Files left;
  int signal = 0;  // the signal that ends it
  // Called with the folder each time the run stops itself (the seam's stop).
  std::function<void(const std::string& dir)> meanwhile = nullptr;
};

void expect_case(const Case& c, harness::Output output = harness::Output::kFile) {
  SCOPED_TRACE(std::string(c.what) + ": " + c.plan);
  harness::TempDir dir;
  for (const auto& [name, bytes] : c.before) harness::write_file(dir.file(name), bytes);
  std::vector<std::string> args = {c.program.task_code, c.plan};
  args.insert(args.end(), c.args.begin(), c.args.end());
  harness::Run how = harness::Run::in(dir.path(), args);
  how.output = output;
  if (c.meanwhile) {
    how.stops_itself = true;
    how.while_stopped = [&](int) { c.meanwhile(dir.path()); };
  }
  const harness::Outcome outcome = harness::run(FAULT_RUN, how);
  EXPECT_EQ(outcome.signal, c.signal);
  EXPECT_EQ(outcome.exit_code, c.exit_code);
  EXPECT_EQ(outcome.out, c.out);
  harness::expect_folder(dir.path(), c.left);
}

// The error number of every kind of call the file layer makes, as docs/protocol.md's table maps it:
// the differential test shares the platform layer, so only fixed values catch a wrong one.
TEST(SeamFaults, EveryKindOfCallGivesItsOwnErrorNumber) {
  const std::string zum4_left = whole_blocks(kZum, 4, 18);  // what a failed deletion leaves
  const Case cases[] = {
      {"an open refused", kJat, {"7"}, "open:jat7.in:1:EACCES", {}, 5,
       "Runtime error 005 at 0000:0103.\r\n", {}},
      {"an open on a read-only file system", kJat, {"7"}, "open:jat7.in:1:EROFS", {}, 150,
       "Runtime error 150 at 0000:0103.\r\n", {}},
      {"the fstat of an existing file", kJat, {"7"}, "fstat:jat7.in:1:EIO", {{"jat7.in", kStale}},
       160, "Runtime error 160 at 0000:0103.\r\n", {{"jat7.in", kStale}}},
      {"the lstat of the name under the lock", kJat, {"7"}, "lstat:jat7.in:1:EACCES", {}, 5,
       "Runtime error 005 at 0000:0103.\r\n", {{"jat7.in", ""}}},
      {"the lstat of tmp.tmp under its lock", kZum, {"4"}, "lstat:tmp.tmp:1:EACCES", {}, 5,
       "Runtime error 005 at 0000:0301.\r\n", {{"zum4.in", ""}, {"tmp.tmp", ""}}},
      {"the scratch file made private", kZum, {"4"}, "fchmod:tmp.tmp:1:EPERM",
       {{"tmp.tmp", kStale}}, 5, "Runtime error 005 at 0000:0301.\r\n",
       {{"zum4.in", ""}, {"tmp.tmp", kStale}}},
      {"an old test file emptied", kJat, {"7"}, "ftruncate:jat7.in:1:EIO", {{"jat7.in", kStale}},
       160, "Runtime error 160 at 0000:0103.\r\n", {{"jat7.in", kStale}}},
      {"the second handle of the scratch file", kZum, {"4"}, "dup:tmp.tmp:1:EMFILE", {}, 4,
       "Runtime error 004 at 0000:030C.\r\n",
       {{"zum4.in", zum4_left}, {"tmp.tmp", correct_scratch(4)}}},
      {"a write", kJat, {"7"}, "write:jat7.in:1:EIO", {}, 160,
       "Runtime error 160 at 0000:0202.\r\n", {{"jat7.in", ""}}},
      {"a read of the scratch file", kZum, {"4"}, "read:tmp.tmp:1:EIO", {}, 161,
       "Runtime error 161 at 0000:0308.\r\n", {{"zum4.in", ""}, {"tmp.tmp", correct_scratch(4)}}},
      {"the rewind of the scratch file", kZum, {"4"}, "lseek:tmp.tmp:1:EINVAL", {}, 162,
       "Runtime error 162 at 0000:0306.\r\n", {{"zum4.in", ""}, {"tmp.tmp", correct_scratch(4)}}},
      {"a deletion that finds no file", kZum, {"4"}, "rename:tmp.tmp:1:ENOENT", {}, 2,
       "Runtime error 002 at 0000:030B.\r\n",
       {{"zum4.in", zum4_left}, {"tmp.tmp", correct_scratch(4)}}},
      {"a deletion refused", kZum, {"4"}, "rename:tmp.tmp:1:EACCES", {}, 5,
       "Runtime error 005 at 0000:030B.\r\n",
       {{"zum4.in", zum4_left}, {"tmp.tmp", correct_scratch(4)}}},
      {"the fstat of the kept handle", kZum, {"4"}, "fstat:.tmp.tmp.*:1:EIO", {}, 160,
       "Runtime error 160 at 0000:030B.\r\n",
       {{"zum4.in", zum4_left}, {"tmp.tmp", correct_scratch(4)}}},
      // An error of the lstat of the private name is that error, not "not the run's own".
      {"the lstat of the private name", kZum, {"4"}, "lstat:.tmp.tmp.*:1:EACCES", {}, 5,
       "Runtime error 005 at 0000:030B.\r\n",
       {{"zum4.in", zum4_left}, {"tmp.tmp", correct_scratch(4)}}},
      // A failed unlink puts the file back under its own name rather than strand it.
      {"the unlink refused", kZum, {"4"}, "unlink:.tmp.tmp.*:1:EACCES", {}, 5,
       "Runtime error 005 at 0000:030B.\r\n",
       {{"zum4.in", zum4_left}, {"tmp.tmp", correct_scratch(4)}}},
      {"the unlink failing", kZum, {"4"}, "unlink:.tmp.tmp.*:1:EIO", {}, 160,
       "Runtime error 160 at 0000:030B.\r\n",
       {{"zum4.in", zum4_left}, {"tmp.tmp", correct_scratch(4)}}},
      // The signals held for the deletion: a block that fails stops it before the file moves.
      {"the block of the signals for the deletion", kZum, {"4"}, "sigprocmask:*:1:EINVAL", {},
       162, "Runtime error 162 at 0000:030B.\r\n",
       {{"zum4.in", zum4_left}, {"tmp.tmp", correct_scratch(4)}}},
      // ENOENT is 3 only at a create (the folder is gone) and 2 at the deletion; at any other
      // call it has no row.
      {"a write that finds no file", kJat, {"7"}, "write:jat7.in:1:ENOENT", {}, 162,
       "Runtime error 162 at 0000:0202.\r\n", {{"jat7.in", ""}}},
      {"the rewind of the scratch file finding no file", kZum, {"4"}, "lseek:tmp.tmp:1:ENOENT",
       {}, 162, "Runtime error 162 at 0000:0306.\r\n",
       {{"zum4.in", ""}, {"tmp.tmp", correct_scratch(4)}}},
      {"a create that finds no folder", kJat, {"7"}, "open:jat7.in:1:ENOENT", {}, 3,
       "Runtime error 003 at 0000:0103.\r\n", {}},
      {"the statx of an existing file", kJat, {"7"}, "statx:jat7.in:1:EIO",
       {{"jat7.in", kStale}}, 160, "Runtime error 160 at 0000:0103.\r\n",
       {{"jat7.in", kStale}}},
      {"the fstat of the file opened through /proc", kJat, {"7"}, "fstat:jat7.in:2:EIO",
       {{"jat7.in", kStale}}, 160, "Runtime error 160 at 0000:0103.\r\n",
       {{"jat7.in", kStale}}},
      // Where /proc is missing, the fstat of the name opened again is that call's error, never
      // taken for another file's name.
      {"the fstat of the name opened again, with no /proc", kJat, {"7"},
       "open:jat7.in:3:ENOENT,fstat:jat7.in:2:EIO", {{"jat7.in", kStale}}, 160,
       "Runtime error 160 at 0000:0103.\r\n", {{"jat7.in", kStale}}},
  };
  for (const Case& c : cases) expect_case(c);
}

// Under the lock the name must still lead to the file that was opened: one that went away
// between the open and the lock is opened again, and its own file is made; the error of that
// lstat is its own (above), never taken for another run's lock. A name that others keep
// deleting through four tries is as good as held by them.
TEST(SeamFaults, ANameThatGoesBetweenTheOpenAndTheLockIsOpenedAgain) {
  const Case cases[] = {
      {"the scratch file deleted before its lock", kZum, {"4"}, "open:tmp.tmp:1:gone", {}, 0, "",
       {{"zum4.in", correct_file(kZum, 4)}}},
      {"the test file deleted before its lock", kZum, {"4"}, "open:zum4.in:1:gone", {}, 0, "",
       {{"zum4.in", correct_file(kZum, 4)}}},
      {"the scratch file deleted after every open", kZum, {"4"}, "open:tmp.tmp:*:gone", {}, 32,
       "Runtime error 032 at 0000:0301.\r\n", {{"zum4.in", ""}}},
      // A file whose last name goes between its O_PATH open and the fstat of that descriptor
      // (another run deleting its tmp.tmp just then) shows no links: that name is opened
      // again, the file is not refused as one with a second name.
      {"an old scratch file deleted right after its O_PATH open", kZum, {"4"},
       "open:tmp.tmp:2:gone", {{"tmp.tmp", kStale}}, 0, "", {{"zum4.in", correct_file(kZum, 4)}}},
  };
  for (const Case& c : cases) expect_case(c);
}

// The last steps of zumbuild in the design's order: every whole block of the test file, then
// the close of tmp.tmp, then its deletion. A failure at any of them leaves tmp.tmp whole.
TEST(SeamFaults, TheLastStepsOfAPairListLeaveTheScratchFileWhole) {
  const std::string zum4 = correct_file(kZum, 4);  // 2399 bytes: 18 whole blocks and 95 more
  const std::string zum5 = correct_file(kZum, 5);  // 454 bytes: 3 whole blocks and 70 more
  const Case cases[] = {
      {"the last whole block of the test file fails", kZum, {"4"}, "write:zum4.in:18:ENOSPC", {},
       101, "Runtime error 101 at 0000:0309.\r\n",
       {{"zum4.in", whole_blocks(kZum, 4, 17)}, {"tmp.tmp", correct_scratch(4)}}},
      {"the close of tmp.tmp fails", kZum, {"5"}, "close:tmp.tmp:1:EIO", {},
       160, "Runtime error 160 at 0000:030C.\r\n",
       {{"zum5.in", whole_blocks(kZum, 5, 3)}, {"tmp.tmp", correct_scratch(5)}}},
      {"the rest of the test file fails at its close, after the deletion", kZum, {"4"},
       "write:zum4.in:19:ENOSPC", {}, 101, "Runtime error 101 at 0000:0104.\r\n",
       {{"zum4.in", whole_blocks(kZum, 4, 18)}}},
      // The code of a failed close replaces that of the failed write before it.
      {"the rest and then the close of the test file fail", kZum, {"4"},
       "write:zum4.in:19:ENOSPC,close:zum4.in:1:EIO", {}, 160,
       "Runtime error 160 at 0000:0104.\r\n", {{"zum4.in", whole_blocks(kZum, 4, 18)}}},
  };
  for (const Case& c : cases) expect_case(c);
}

// The scratch file is held open and locked from its creation until its name is gone: a second
// run that comes at any moment in between stops with 32 at tmp.tmp before it changes anything,
// and the first run completes. Once the file is under its private name the name is free, and a
// second run makes a scratch file of its own.
TEST(SeamFaults, ASecondRunMeetsTheLockUntilTheNameIsGone) {
  const std::string refused = "Runtime error 032 at 0000:0301.\r\n";
  struct Moment {
    const char* what;
    std::string plan;
    int exit_code;
    std::string out;
    harness::Files left;  // the second run's
  } moments[] = {
      {"right after the scratch file is locked", "flock:tmp.tmp:1:stop", 32, refused,
       {{"zum5.in", ""}}},
      {"in the second pass", "read:tmp.tmp:1:stop", 32, refused, {{"zum5.in", ""}}},
      {"when its second handle is taken, before its close", "dup:tmp.tmp:1:stop", 32, refused,
       {{"zum5.in", ""}}},
      {"after its close, before its deletion", "close:tmp.tmp:1:stop", 32, refused,
       {{"zum5.in", ""}}},
      {"with the file under its private name", "rename:tmp.tmp:1:stop", 0, "",
       {{"zum5.in", correct_file(kZum, 5)}}},
  };
  for (const Moment& m : moments) {
    harness::Outcome second;
    harness::Files left = m.left;
    left["zum4.in"] = correct_file(kZum, 4);
    expect_case({m.what, kZum, {"4"}, m.plan, {}, 0, "", left, 0, [&](const std::string& dir) {
                   second = harness::run(ZUMBUILD, harness::Run::in(dir, {"5"}));
                 }});
    EXPECT_EQ(second.exit_code, m.exit_code) << m.what;
    EXPECT_EQ(second.out, m.out) << m.what;
  }
}

// The deletion never takes a file that is not the run's own: one renamed over tmp.tmp, or
// made anew there, even with the numbers of the one it replaced, is put back and the run ends
// with 2. Where the file system cannot rename without replacing, the plain rename to the
// private name does the same.
TEST(SeamFaults, TheDeletionTakesOnlyTheRunsOwnFile) {
  const std::string zum4_left = whole_blocks(kZum, 4, 18);
  const Case cases[] = {
      {"a file renamed over tmp.tmp after its close", kZum, {"4"}, "close:tmp.tmp:1:over", {}, 2,
       "Runtime error 002 at 0000:030B.\r\n", {{"zum4.in", zum4_left}, {"tmp.tmp", kSomeoneElses}}},
      {"tmp.tmp made anew after its close, with its old numbers", kZum, {"4"},
       "close:tmp.tmp:1:anew", {}, 2, "Runtime error 002 at 0000:030B.\r\n",
       {{"zum4.in", zum4_left}, {"tmp.tmp", kSomeoneElses}}},
      {"no rename without replacing (EINVAL)", kZum, {"4"}, "rename:tmp.tmp:1:EINVAL", {}, 0, "",
       {{"zum4.in", correct_file(kZum, 4)}}},
      {"no rename without replacing (ENOSYS)", kZum, {"4"}, "rename:tmp.tmp:1:ENOSYS", {}, 0, "",
       {{"zum4.in", correct_file(kZum, 4)}}},
      {"no rename without replacing, and a file renamed over tmp.tmp", kZum, {"4"},
       "rename:tmp.tmp:1:EINVAL,close:tmp.tmp:1:over", {}, 2,
       "Runtime error 002 at 0000:030B.\r\n", {{"zum4.in", zum4_left}, {"tmp.tmp", kSomeoneElses}}},
  };
  for (const Case& c : cases) expect_case(c);
}

// After a failed step of the deletion the file goes back under tmp.tmp; a rename back that a
// signal interrupts is made again. A second fault at the rename back leaves the file whole
// under its private name, and the run ends with the error of the first.
TEST(SeamFaults, AFileIsPutBackAfterAFailedDeletionStep) {
  const std::string zum4_left = whole_blocks(kZum, 4, 18);
  expect_case({"the rename back interrupted", kZum, {"4"},
               "unlink:.tmp.tmp.*:1:EACCES,rename:.tmp.tmp.*:1:EINTR", {}, 5,
               "Runtime error 005 at 0000:030B.\r\n",
               {{"zum4.in", zum4_left}, {"tmp.tmp", correct_scratch(4)}}});
  expect_case({"no rename without replacing, and the rename back interrupted", kZum, {"4"},
               "rename:tmp.tmp:1:EINVAL,unlink:.tmp.tmp.*:1:EACCES,rename:.tmp.tmp.*:1:EINTR",
               {}, 5, "Runtime error 005 at 0000:030B.\r\n",
               {{"zum4.in", zum4_left}, {"tmp.tmp", correct_scratch(4)}}});

  harness::TempDir dir;
  const harness::Outcome outcome = harness::run(
      FAULT_RUN, harness::Run::in(dir.path(), {"zum", "unlink:.tmp.tmp.*:1:EACCES,"
                                                      "rename:.tmp.tmp.*:*:EIO", "4"}));
  EXPECT_EQ(outcome.exit_code, 5);
  EXPECT_EQ(outcome.out, "Runtime error 005 at 0000:030B.\r\n");
  const std::vector<std::string> names = harness::list_dir(dir.path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(\.tmp\.tmp\.[0-9a-f]{16})"))) << names[0];
  harness::expect_folder(dir.path(), {{"zum4.in", zum4_left}, {names[0], correct_scratch(4)}});
}

// The calls of one clean run of zumbuild 4 through the seam, as "OPERATION FILE" lines.
std::vector<std::string> calls_of(const std::string& plan) {
  harness::TempDir dir;
  harness::TempDir log;
  setenv("FAULT_SEAM_LOG", log.file("calls").c_str(), 1);
  harness::Outcome outcome = harness::run(FAULT_RUN, harness::Run::in(dir.path(), {"zum", plan, "4"}));
  unsetenv("FAULT_SEAM_LOG");
  EXPECT_EQ(outcome.exit_code, 0);
  std::vector<std::string> calls;
  const std::string text = harness::read_file(log.file("calls"));
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    calls.push_back(text.substr(start, end - start));
  }
  return calls;
}

// A file renamed over tmp.tmp after any call from the scratch file's close to the end of the
// run is never deleted nor left under a private name: the run ends with 0 when its own file had
// already left the name, with 2 when it had not; with and without the no-replace rename.
TEST(SeamFaults, AFileRenamedOverTheScratchFileAtAnyStepOfTheDeletionIsLeftAlone) {
  for (const std::string refusal : {"", "rename:tmp.tmp:1:EINVAL"}) {
    const std::vector<std::string> calls = calls_of(refusal.empty() ? "-" : refusal);
    size_t first = 0;
    while (first < calls.size() && calls[first] != "close tmp.tmp") ++first;
    ASSERT_LT(first, calls.size());
    for (size_t call = first + 1; call <= calls.size(); ++call) {
      SCOPED_TRACE("after " + calls[call - 1] + ", call " + std::to_string(call));
      const std::string over = "any:*:" + std::to_string(call) + ":over=tmp.tmp";
      harness::TempDir dir;
      harness::Outcome outcome = harness::run(
          FAULT_RUN,
          harness::Run::in(dir.path(), {"zum", refusal.empty() ? over : refusal + "," + over, "4"}));
      harness::Files left = {{"tmp.tmp", kSomeoneElses}};
      if (outcome.exit_code == 0) {
        left["zum4.in"] = correct_file(kZum, 4);
      } else {
        EXPECT_EQ(outcome.exit_code, 2);
        EXPECT_EQ(outcome.out, "Runtime error 002 at 0000:030B.\r\n");
        left["zum4.in"] = whole_blocks(kZum, 4, 18);
      }
      harness::expect_folder(dir.path(), left);
    }
  }
}

// Every signal that can be blocked is blocked while the file is under its private name and
// takes effect once it is gone, so that no private name is left behind; only SIGKILL, which
// cannot be blocked, leaves the file there, whole, under ".tmp.tmp." and 16 hexadecimal digits.
TEST(SeamFaults, NoSignalButKillLeavesThePrivateName) {
  const std::string zum4_left = whole_blocks(kZum, 4, 18);
  for (const auto& [name, number] :
       std::initializer_list<std::pair<const char*, int>>{{"USR1", SIGUSR1}, {"USR2", SIGUSR2},
                                                           {"ALRM", SIGALRM}, {"PROF", SIGPROF},
                                                           {"VTALRM", SIGVTALRM}, {"IO", SIGIO},
                                                           {"PWR", SIGPWR}, {"XCPU", SIGXCPU},
                                                           {"32", 32}, {"33", 33}}) {
    expect_case({name, kZum, {"4"}, std::string("rename:tmp.tmp:1:signal=") + name, {}, -1, "",
                 {{"zum4.in", zum4_left}}, number});
  }
  const Case cases[] = {
      {"SIGINT", kZum, {"4"}, "rename:tmp.tmp:1:signal=INT", {}, 255, "", {{"zum4.in", zum4_left}}},
      {"SIGTERM", kZum, {"4"}, "rename:tmp.tmp:1:signal=TERM", {}, -1, "",
       {{"zum4.in", zum4_left}}, SIGTERM},
      {"SIGHUP", kZum, {"4"}, "rename:tmp.tmp:1:signal=HUP", {}, -1, "", {{"zum4.in", zum4_left}},
       SIGHUP},
      {"SIGQUIT", kZum, {"4"}, "rename:tmp.tmp:1:signal=QUIT", {}, -1, "",
       {{"zum4.in", zum4_left}}, SIGQUIT},
      {"SIGTERM after the check", kZum, {"4"}, "lstat:.tmp.tmp.*:1:signal=TERM", {}, -1, "",
       {{"zum4.in", zum4_left}}, SIGTERM},
  };
  for (const Case& c : cases) expect_case(c);

  harness::TempDir dir;
  harness::Run how = harness::Run::in(dir.path(), {"zum", "rename:tmp.tmp:1:stop", "4"});
  how.stops_itself = true;
  std::string private_name;
  how.while_stopped = [&](int pid) {
    for (const std::string& name : harness::list_dir(dir.path())) {
      if (name != "zum4.in") private_name = name;
    }
    kill(pid, SIGKILL);
  };
  const harness::Outcome outcome = harness::run(FAULT_RUN, how);
  EXPECT_EQ(outcome.signal, SIGKILL);
  EXPECT_TRUE(std::regex_match(private_name, std::regex(R"(\.tmp\.tmp\.[0-9a-f]{16})")))
      << private_name;
  harness::expect_folder(dir.path(), {{"zum4.in", zum4_left}, {private_name, correct_scratch(4)}});
}

// A file in the way is made private, or emptied, only once the lock and an lstat of the name have
// shown it to be the run's own, with one name: a stale tmp.tmp renamed elsewhere right after
// the open that finds it is left as it was there, and the run makes a scratch file of its own.
TEST(SeamFaults, AFileIsChangedOnlyOnceItIsSeenToBeTheRunsOwn) {
  harness::TempDir elsewhere;
  const std::string moved = elsewhere.file("moved");
  const Case c = {"tmp.tmp renamed elsewhere after its open", kZum, {"4"}, "open:tmp.tmp:2:stop",
                  {{"tmp.tmp", kStale}}, 0, "", {{"zum4.in", correct_file(kZum, 4)}}, 0,
                  [&](const std::string& dir) {
                    ASSERT_EQ(chmod((dir + "/tmp.tmp").c_str(), 0666), 0);
                    ASSERT_EQ(rename((dir + "/tmp.tmp").c_str(), moved.c_str()), 0);
                  }};
  expect_case(c);
  struct stat status;
  ASSERT_EQ(stat(moved.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0666u);
  EXPECT_EQ(harness::read_file(moved), kStale);
}

// A name that becomes something else after its fstat is never opened as that: the file
// opened is the one checked, through its descriptor's entry in /proc, and one that is not the
// name's any more is let go. A FIFO with a reader waiting, swapped in by rename, is refused
// with 5 and its reader sees no writer come and go (POLLHUP); a link swapped in is refused with
// 5 and what it leads to is untouched, also where /proc is missing and the name itself is
// opened again, without following a link.
TEST(SeamFaults, ANameThatChangesAfterItsLookIsNeverOpenedAsWhatItBecame) {
  struct Swap {
    const char* what;
    std::string name;
    std::string plan;
    const char* out;
  } fifos[] = {
      {"zum5.in, after the open that finds it", "zum5.in", "open:zum5.in:1:stop",
       "Runtime error 005 at 0000:0103.\r\n"},
      {"zum5.in, after its fstat", "zum5.in", "fstat:zum5.in:1:stop",
       "Runtime error 005 at 0000:0103.\r\n"},
      {"tmp.tmp, after the open that finds it", "tmp.tmp", "open:tmp.tmp:1:stop",
       "Runtime error 005 at 0000:0301.\r\n"},
      {"tmp.tmp, after its fstat", "tmp.tmp", "fstat:tmp.tmp:1:stop",
       "Runtime error 005 at 0000:0301.\r\n"},
  };
  for (const Swap& s : fifos) {
    SCOPED_TRACE(std::string("a FIFO swapped in for ") + s.what);
    harness::TempDir dir;
    harness::write_file(dir.file(s.name), kStale);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0666), 0);
    const int reader = open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    harness::Run how = harness::Run::in(dir.path(), {"zum", s.plan, "5"});
    how.stops_itself = true;
    how.while_stopped = [&](int) {
      ASSERT_EQ(rename(dir.file("fifo").c_str(), dir.file(s.name).c_str()), 0);
    };
    const harness::Outcome outcome = harness::run(FAULT_RUN, how);
    EXPECT_EQ(outcome.exit_code, 5);
    EXPECT_EQ(outcome.out, s.out);
    struct pollfd waiting = {reader, POLLIN, 0};
    EXPECT_EQ(poll(&waiting, 1, 0), 0) << "revents " << waiting.revents;
    close(reader);
    harness::Files left = {{s.name, harness::kAFifo}};
    if (s.name == "tmp.tmp") left["zum5.in"] = "";
    harness::expect_folder(dir.path(), left);
  }

  const std::string kept = "old content\r\n";
  const Swap links[] = {
      {"after its fstat", "jat7.in", "fstat:jat7.in:1:stop", "Runtime error 005 at 0000:0103.\r\n"},
      {"after its fstat, with no /proc", "jat7.in", "fstat:jat7.in:1:stop,open:jat7.in:3:ENOENT",
       "Runtime error 005 at 0000:0103.\r\n"},
  };
  for (const Swap& s : links) {
    SCOPED_TRACE(std::string("a link swapped in for jat7.in ") + s.what);
    harness::TempDir dir;
    harness::TempDir elsewhere;
    harness::write_file(dir.file("jat7.in"), kStale);
    harness::write_file(elsewhere.file("target"), kept);
    harness::Run how = harness::Run::in(dir.path(), {"jat", s.plan, "7"});
    how.stops_itself = true;
    how.while_stopped = [&](int) {
      ASSERT_EQ(symlink(elsewhere.file("target").c_str(), dir.file("link").c_str()), 0);
      ASSERT_EQ(rename(dir.file("link").c_str(), dir.file("jat7.in").c_str()), 0);
    };
    const harness::Outcome outcome = harness::run(FAULT_RUN, how);
    EXPECT_EQ(outcome.exit_code, 5);
    EXPECT_EQ(outcome.out, s.out);
    harness::expect_folder(dir.path(), {{"jat7.in", harness::a_link_to(elsewhere.file("target"))}});
    harness::expect_folder(elsewhere.path(), {{"target", kept}});
  }

  // With no /proc and nothing changed, the name opened again is the file checked before.
  expect_case({"no /proc", kJat, {"7"}, "open:jat7.in:3:ENOENT", {{"jat7.in", kStale}}, 0, "",
               {{"jat7.in", correct_file(kJat, 7)}}});
}

// The file opened through /proc/self/fd must be the one its O_PATH descriptor holds (device,
// inode and type) before anything is done to it: a /proc that leads the descriptor's name to
// another file is refused with 5, and that file keeps its bytes. Where /proc or the folder in
// it cannot be opened, or is not the process file system, the name itself is opened again.
TEST(SeamFaults, AFileOpenedThroughProcIsTheOneLookedAt) {
  const std::string victim = "someone else's file\r\n";
  const Case cases[] = {
      {"jat7.in leading elsewhere", kJat, {"7"}, "open:jat7.in:3:elsewhere=victim",
       {{"jat7.in", kStale}, {"victim", victim}}, 5, "Runtime error 005 at 0000:0103.\r\n",
       {{"jat7.in", kStale}, {"victim", victim}}},
      {"tmp.tmp leading elsewhere", kZum, {"5"}, "open:tmp.tmp:3:elsewhere=victim",
       {{"tmp.tmp", kStale}, {"victim", victim}}, 5, "Runtime error 005 at 0000:0301.\r\n",
       {{"zum5.in", ""}, {"tmp.tmp", kStale}, {"victim", victim}}},
      {"no folder of descriptors", kJat, {"7"}, "open:proc:1:ENOENT", {{"jat7.in", kStale}}, 0,
       "", {{"jat7.in", correct_file(kJat, 7)}}},
      {"a /proc whose file system is not told", kJat, {"7"}, "fstatfs:proc:1:EIO",
       {{"jat7.in", kStale}}, 0, "", {{"jat7.in", correct_file(kJat, 7)}}},
      {"no folder of descriptors inside /proc", kJat, {"7"}, "open:proc:2:ENOENT",
       {{"jat7.in", kStale}}, 0, "", {{"jat7.in", correct_file(kJat, 7)}}},
      {"a folder of descriptors whose file system is not told", kJat, {"7"},
       "fstatfs:proc:2:EIO", {{"jat7.in", kStale}}, 0, "", {{"jat7.in", correct_file(kJat, 7)}}},
      // No descriptor left for /proc or its self/fd is the system's refusal, 4, as the open of
      // the name again would be, not a /proc to do without.
      {"no descriptor for /proc", kJat, {"7"}, "open:proc:1:EMFILE", {{"jat7.in", kStale}}, 4,
       "Runtime error 004 at 0000:0103.\r\n", {{"jat7.in", kStale}}},
      {"no descriptor for its self/fd", kJat, {"7"}, "open:proc:2:EMFILE", {{"jat7.in", kStale}},
       4, "Runtime error 004 at 0000:0103.\r\n", {{"jat7.in", kStale}}},
  };
  for (const Case& c : cases) expect_case(c);
}

// A file bound over the name is the root of a mount and refused with 5 (fault_test.cc, with
// the kernel's own answer); a kernel that does not say so is asked for the file's mount, which
// is not the folder's. Where neither is known the file is taken as the plain file it seems to
// be, as docs/file-safety.md says.
TEST(SeamFaults, AFileMountedOverTheNameIsToldByItsMount) {
  const std::string victim = "someone else's file\r\n";
  struct Way {
    const char* what;
    std::string plan;
    int exit_code;
    std::string out;
    std::string victim_after;
  } ways[] = {
      {"told by the mount's number", "statx:*:*:nomountroot", 5,
       "Runtime error 005 at 0000:0103.\r\n", victim},
      {"neither known", "statx:*:*:nomountroot,statx:*:*:nomountid", 0, "",
       correct_file(kJat, 7)},
      {"no statx", "statx:*:*:ENOSYS", 0, "", correct_file(kJat, 7)},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.what);
    harness::TempDir dir;
    harness::TempDir elsewhere;
    harness::write_file(elsewhere.file("victim"), victim);
    harness::write_file(dir.file("jat7.in"), "");
    {
      harness::OwnMount bound(harness::OwnMount::Kind::kBind, elsewhere.file("victim"),
                              dir.file("jat7.in"));
      if (!bound.refused().empty()) GTEST_SKIP() << "no bind mount: " << bound.refused();
      const harness::Outcome outcome =
          harness::run(FAULT_RUN, harness::Run::in(dir.path(), {"jat", w.plan, "7"}));
      EXPECT_EQ(outcome.exit_code, w.exit_code);
      EXPECT_EQ(outcome.out, w.out);
    }
    harness::expect_folder(elsewhere.path(), {{"victim", w.victim_after}});
  }
}

// The scratch file that a run has just made is its own, also on a file system that has no
// modes and refuses to change them (FAT through FUSE: ENOSYS, or EOPNOTSUPP); one left by an
// earlier run that cannot be made private still stops the run. Under a umask that takes the
// owner's bits, tmp.tmp is made with another mode and so always gets its fchmod.
TEST(SeamFaults, AFileSystemWithoutModesStillGetsItsScratchFile) {
  struct Way {
    const char* what;
    std::string plan;
    harness::Files before;
    int exit_code;
    std::string out;
    harness::Files left;
  } ways[] = {
      {"ENOSYS", "fchmod:tmp.tmp:1:ENOSYS", {}, 0, "", {{"zum4.in", correct_file(kZum, 4)}}},
      {"EOPNOTSUPP", "fchmod:tmp.tmp:1:EOPNOTSUPP", {}, 0, "",
       {{"zum4.in", correct_file(kZum, 4)}}},
      {"ENOSYS at an old tmp.tmp", "fchmod:tmp.tmp:1:ENOSYS", {{"tmp.tmp", kStale}}, 162,
       "Runtime error 162 at 0000:0301.\r\n", {{"zum4.in", ""}, {"tmp.tmp", kStale}}},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.what);
    harness::TempDir dir;
    for (const auto& [name, bytes] : w.before) harness::write_file(dir.file(name), bytes);
    harness::Run how = harness::Run::in(dir.path(), {"zum", w.plan, "4"});
    how.umask = 0377;
    const harness::Outcome outcome = harness::run(FAULT_RUN, how);
    EXPECT_EQ(outcome.exit_code, w.exit_code);
    EXPECT_EQ(outcome.out, w.out);
    harness::expect_folder(dir.path(), w.left);
  }
}

// The last run of a test number decides its file: a run that meets tmp.tmp held by a run of
// another number stops with 32 and leaves its test file empty, as any failed run does, also
// when an earlier run of its number had written it whole; the next run writes it again.
TEST(SeamFaults, TheLastRunOfANumberDecidesItsFile) {
  harness::TempDir dir;
  ASSERT_EQ(harness::run(ZUMBUILD, harness::Run::in(dir.path(), {"5"})).exit_code, 0);
  ASSERT_EQ(harness::read_file(dir.file("zum5.in")), correct_file(kZum, 5));
  harness::Outcome second;
  harness::Files after_second;
  harness::Run holder = harness::Run::in(dir.path(), {"zum", "flock:tmp.tmp:1:stop", "4"});
  holder.stops_itself = true;
  holder.while_stopped = [&](int) {
    second = harness::run(ZUMBUILD, harness::Run::in(dir.path(), {"5"}));
    after_second = harness::files_in(dir.path());
  };
  EXPECT_EQ(harness::run(FAULT_RUN, holder).exit_code, 0);
  EXPECT_EQ(second.exit_code, 32);
  EXPECT_EQ(second.out, "Runtime error 032 at 0000:0301.\r\n");
  EXPECT_EQ(after_second["zum5.in"], "");
  ASSERT_EQ(harness::run(ZUMBUILD, harness::Run::in(dir.path(), {"5"})).exit_code, 0);
  harness::expect_folder(dir.path(),
                         {{"zum4.in", correct_file(kZum, 4)}, {"zum5.in", correct_file(kZum, 5)}});
}

// A lock that fails with "would block" is another run's (32, above and in pairs_test.cc); a
// file system without locks still gets its files; any other failure of the lock stops the run
// before the file is changed.
TEST(SeamFaults, ALockThatFailsStopsTheRunBeforeAnythingIsTruncated) {
  const std::string old = "old content\r\n";
  const harness::Files written = {{"zum4.in", correct_file(kZum, 4)}};
  const Case cases[] = {
      {"no locks on this file system", kZum, {"4"}, "flock:zum4.in:1:ENOLCK", {}, 0, "", written},
      {"no locks for the scratch file", kZum, {"4"}, "flock:tmp.tmp:1:EOPNOTSUPP", {}, 0, "",
       written},
      {"an interrupted lock", kZum, {"4"}, "flock:zum4.in:1:EINTR", {{"zum4.in", old}}, 162,
       "Runtime error 162 at 0000:0103.\r\n", {{"zum4.in", old}}},
      {"a lock refused as invalid", kZum, {"4"}, "flock:zum4.in:1:EINVAL", {{"zum4.in", old}},
       162, "Runtime error 162 at 0000:0103.\r\n", {{"zum4.in", old}}},
      {"a bad descriptor", kZum, {"4"}, "flock:zum4.in:1:EBADF", {{"zum4.in", old}}, 6,
       "Runtime error 006 at 0000:0103.\r\n", {{"zum4.in", old}}},
      {"the scratch file's lock interrupted", kZum, {"4"}, "flock:tmp.tmp:1:EINTR",
       {{"tmp.tmp", old}}, 162, "Runtime error 162 at 0000:0301.\r\n",
       {{"zum4.in", ""}, {"tmp.tmp", old}}},
  };
  for (const Case& c : cases) expect_case(c);
}

// A read that returns fewer bytes than asked before the end of the file is read on, and never
// taken for a changed scratch file.
TEST(SeamFaults, ShortReadsOfTheScratchFileAreReadOn) {
  const Case cases[] = {
      {"the first read short", kZum, {"11"}, "read:tmp.tmp:1:short=64", {}, 0, "",
       {{"zum11.in", correct_file(kZum, 11)}}},
      {"every read one byte", kZum, {"4"}, "read:tmp.tmp:*:short=1", {}, 0, "",
       {{"zum4.in", correct_file(kZum, 4)}}},
      {"every read 127 bytes", kZum, {"7"}, "read:tmp.tmp:*:short=127", {}, 0, "",
       {{"zum7.in", correct_file(kZum, 7)}}},
  };
  for (const Case& c : cases) expect_case(c);
}

// A write call that takes anything other than the bytes it was given is a failure: fewer is a
// full disk, more is a general failure.
TEST(SeamFaults, AWriteThatTakesOtherThanItWasGivenFails) {
  const Case cases[] = {
      {"a block reported one byte longer", kJat, {"7"}, "write:jat7.in:5:more", {}, 162,
       "Runtime error 162 at 0000:0202.\r\n", {{"jat7.in", whole_blocks(kJat, 7, 5)}}},
      {"the rest at the close reported longer", kZum, {"4"}, "write:zum4.in:19:more", {}, 162,
       "Runtime error 162 at 0000:0104.\r\n", {{"zum4.in", correct_file(kZum, 4)}}},
      {"a block taken in part", kJat, {"7"}, "write:jat7.in:5:short=100", {}, 101,
       "Runtime error 101 at 0000:0202.\r\n",
       {{"jat7.in", correct_file(kJat, 7).substr(0, 4 * 128 + 100)}}},
      {"a scratch block reported longer", kZum, {"4"}, "write:tmp.tmp:2:more", {}, 162,
       "Runtime error 162 at 0000:0304.\r\n",
       {{"zum4.in", ""}, {"tmp.tmp", correct_scratch(4).substr(0, 256)}}},
  };
  for (const Case& c : cases) expect_case(c);
}

// Standard output that is a plain file gets the message at the end of the run: an interrupt
// while it is being written must not write it again, and a write that fails then is not
// reported and leaves the exit code as it was.
TEST(SeamFaults, AMessageIsWrittenOnceAndItsLastFailureIsNotReported) {
  expect_case({"stdout a file", kJat, {}, "write:stdout:1:signal=INT", {}, 255,
               "Sposob wywolania: jatbuild [numer testu]\r\n", {}});
  expect_case({"stdout a pipe", kJat, {"99"}, "write:stdout:1:signal=INT", {}, 255,
               "Numer testu musi byc z przedzialu [1..5] lub [7..12]\r\n", {}},
              harness::Output::kPipe);
  expect_case({"stdout a file whose write fails", kJat, {}, "write:stdout:1:EIO", {}, 1, "", {}});
  // A message that standard output says it took more of is not delivered either.
  expect_case({"stdout reports more", kJat, {}, "write:stdout:1:more", {}, 162,
               "Sposob wywolania: jatbuild [numer testu]\r\nRuntime error 162 at 0000:0101.\r\n",
               {}},
              harness::Output::kPipe);
}

}  // namespace
