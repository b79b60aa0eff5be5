// The programs' file layer against the plainest one that does what the design asks
// (tests/reference_file_layer.cc), on the real generators: with a failure at every write, read
// and close call in turn, and under a file size limit at every block edge and one byte on
// either side, both must leave the same failure line, exit code and bytes in the folder. A
// speed trick of the file layer that changes what a failure leaves fails here.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

// One generator run, with the files it writes.
struct Subject {
  const char* task;
  int test;
  bool scratch;  // zumbuild: tmp.tmp too
};

std::string name_of(const Subject& subject) {
  return subject.task + std::to_string(subject.test) + ".in";
}

enum class Kind { kWrites, kReads, kCloses, kLimits };

struct Case {
  Subject subject;
  Kind kind;
};

struct Left {
  harness::Outcome outcome;
  harness::Files files;
};

Left run(const char* program, const Subject& subject, const std::string& plan,
         std::optional<uint64_t> limit) {
  harness::TempDir dir;
  harness::Run how =
      harness::Run::in(dir.path(), {subject.task, plan, std::to_string(subject.test)});
  how.file_size_limit = limit;
  Left left;
  left.outcome = harness::run(program, how);
  left.files = harness::files_in(dir.path());
  return left;
}

// The two layers leave the same; what differs is told in a line, not in megabytes.
void expect_same(const Subject& subject, const std::string& plan, std::optional<uint64_t> limit) {
  const Left real = run(FAULT_RUN, subject, plan, limit);
  const Left reference = run(REFERENCE_RUN, subject, plan, limit);
  const std::string where =
      name_of(subject) + (limit ? " under a limit of " + std::to_string(*limit) : " " + plan);
  EXPECT_EQ(real.outcome.signal, reference.outcome.signal) << where;
  EXPECT_EQ(real.outcome.exit_code, reference.outcome.exit_code) << where;
  EXPECT_EQ(real.outcome.out, reference.outcome.out) << where;
  const std::string what = harness::difference(real.files, reference.files);
  EXPECT_TRUE(what.empty()) << where << ": " << what;
}

uint64_t calls_for(uint64_t bytes) { return (bytes + 127) / 128; }

class Differential : public ::testing::TestWithParam<Case> {};

TEST_P(Differential, LeavesWhatThePlainLayerLeaves) {
  const Subject& subject = GetParam().subject;
  // A run without faults first: it must succeed in both, and it gives the sizes.
  const Left clean = run(REFERENCE_RUN, subject, "-", std::nullopt);
  ASSERT_EQ(clean.outcome.exit_code, 0);
  ASSERT_EQ(clean.files.size(), 1u);
  expect_same(subject, "-", std::nullopt);
  const std::string& bytes = clean.files.at(name_of(subject));
  std::vector<std::pair<std::string, uint64_t>> files = {{name_of(subject), bytes.size()}};
  if (subject.scratch) {
    // The pair lines with the line end of the last one, without the count line.
    const uint64_t count_line = bytes.find("\r\n") + 2;
    files.push_back({"tmp.tmp", bytes.size() - count_line + 2});
  }
  switch (GetParam().kind) {
    case Kind::kWrites:
      // One call more than a file takes, which no call meets.
      for (const auto& [name, size] : files) {
        for (uint64_t call = 1; call <= calls_for(size) + 1; ++call) {
          expect_same(subject, "write:" + name + ":" + std::to_string(call) + ":ENOSPC",
                      std::nullopt);
        }
      }
      break;
    case Kind::kReads:
      for (uint64_t call = 1; call <= calls_for(files[1].second) + 1; ++call) {
        expect_same(subject, "read:tmp.tmp:" + std::to_string(call) + ":EIO", std::nullopt);
      }
      break;
    case Kind::kCloses:
      for (const auto& [name, size] : files) {
        expect_same(subject, "close:" + name + ":1:EIO", std::nullopt);
      }
      break;
    case Kind::kLimits: {
      uint64_t largest = 0;
      for (const auto& [name, size] : files) largest = size > largest ? size : largest;
      for (uint64_t edge = 0; edge <= calls_for(largest) * 128; edge += 128) {
        for (uint64_t limit : {edge - 1, edge, edge + 1}) {
          if (edge == 0 && limit != 0 && limit != 1) continue;
          expect_same(subject, "-", limit);
        }
      }
      break;
    }
  }
}

const Subject kJat7 = {"jat", 7, false};
const Subject kVos12 = {"vos", 12, false};
const Subject kZum4 = {"zum", 4, true};
const Subject kZum7 = {"zum", 7, true};

std::string case_name(const Case& c) {
  const char* kinds[] = {"Writes", "Reads", "Closes", "Limits"};
  const std::string name = name_of(c.subject);
  return name.substr(0, name.size() - 3) + kinds[static_cast<int>(c.kind)];
}

std::string param_name(const ::testing::TestParamInfo<Case>& param) {
  return case_name(param.param);
}

void PrintTo(const Case& c, std::ostream* out) { *out << case_name(c); }

INSTANTIATE_TEST_SUITE_P(
    Generators, Differential,
    ::testing::Values(Case{kJat7, Kind::kWrites}, Case{kJat7, Kind::kCloses},
                      Case{kJat7, Kind::kLimits}, Case{kVos12, Kind::kWrites},
                      Case{kVos12, Kind::kCloses}, Case{kVos12, Kind::kLimits},
                      Case{kZum4, Kind::kWrites}, Case{kZum4, Kind::kReads},
                      Case{kZum4, Kind::kCloses}, Case{kZum4, Kind::kLimits},
                      Case{kZum7, Kind::kWrites}, Case{kZum7, Kind::kReads},
                      Case{kZum7, Kind::kCloses}, Case{kZum7, Kind::kLimits}),
    param_name);

}  // namespace
