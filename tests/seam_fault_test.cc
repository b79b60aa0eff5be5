// Faults that the machine does not make on demand, made through the system calls of the fault
// seam (tests/fault_seam.h) in the generators as the programs build them: a failed close or
// lock, a short read, a write that reports more than it was given, an interrupt in the middle
// of a call, a file renamed over tmp.tmp at the moment of its deletion. Each case checks the
// exit code, the failure line and every byte left in the folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

using harness::Program;
const Program kJat = {JATBUILD, "jat"};
const Program kZum = {ZUMBUILD, "zum"};

using harness::correct_file;
std::string correct_scratch(int test) { return harness::correct_scratch(kZum, test); }

// The start of the correct test file, in whole blocks.
std::string whole_blocks(const Program& program, int test, size_t blocks) {
  return correct_file(program, test).substr(0, blocks * 128);
}

struct Case {
  const char* what;
  Program program;
  std::vector<std::string> args;  // the test number, or nothing
  std::string plan;
  harness::Files before;  // what the folder holds before the run
  int exit_code;
  std::string out;
  harness::Files left;
};

void expect_case(const Case& c, harness::Output output = harness::Output::kFile) {
  SCOPED_TRACE(std::string(c.what) + ": " + c.plan);
  harness::TempDir dir;
  for (const auto& [name, bytes] : c.before) harness::write_file(dir.file(name), bytes);
  std::vector<std::string> args = {c.program.task_code, c.plan};
  args.insert(args.end(), c.args.begin(), c.args.end());
  harness::Run how = harness::Run::in(dir.path(), args);
  how.output = output;
  const harness::Outcome outcome = harness::run(FAULT_RUN, how);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.exit_code, c.exit_code);
  EXPECT_EQ(outcome.out, c.out);
  harness::expect_folder(dir.path(), c.left);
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
  };
  for (const Case& c : cases) expect_case(c);
}

// The deletion never takes a file that is not the run's own, and an interrupt in the middle of
// it leaves tmp.tmp under its own name.
TEST(SeamFaults, TheDeletionTakesOnlyTheRunsOwnFile) {
  const Case cases[] = {
      {"a file renamed over tmp.tmp at the moment of the deletion", kZum, {"4"},
       "close:tmp.tmp:1:over", {}, 2, "Runtime error 002 at 0000:030B.\r\n",
       {{"zum4.in", whole_blocks(kZum, 4, 18)}, {"tmp.tmp", "someone else's\r\n"}}},
      {"an interrupt while tmp.tmp is under its private name", kZum, {"4"},
       "rename:tmp.tmp:1:signal=INT", {}, 255, "",
       {{"zum4.in", whole_blocks(kZum, 4, 18)}, {"tmp.tmp", correct_scratch(4)}}},
  };
  for (const Case& c : cases) expect_case(c);
}

// A lock that fails with "would block" is another run's (32, in pairs_test.cc); a file system
// without locks still gets its files; any other failure of the lock stops the run before the
// file is changed.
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

// Standard output that is a plain file gets the message at the end of the run; an interrupt
// while it is being written must not write it again.
TEST(SeamFaults, AnInterruptDuringTheWriteOfAMessageDoesNotRepeatIt) {
  expect_case({"stdout a file", kJat, {}, "write:stdout:1:signal=INT", {}, 255,
               "Sposob wywolania: jatbuild [numer testu]\r\n", {}});
  expect_case({"stdout a pipe", kJat, {"99"}, "write:stdout:1:signal=INT", {}, 255,
               "Numer testu musi byc z przedzialu [1..5] lub [7..12]\r\n", {}},
              harness::Output::kPipe);
  // A message that standard output says it took more of is not delivered either.
  expect_case({"stdout reports more", kJat, {}, "write:stdout:1:more", {}, 162,
               "Sposob wywolania: jatbuild [numer testu]\r\nRuntime error 162 at 0000:0101.\r\n",
               {}},
              harness::Output::kPipe);
}

}  // namespace
