// The programs' file layer against the plainest one that does what the design asks
// (tests/reference_file_layer.cc), on the real generators: with a failure at every write, read
// and close call in turn, at every step of the scratch file's deletion, and under a file size
// limit at every block edge and one byte on either side, both must leave the same failure
// line, exit code and bytes in the folder. A speed trick of the file layer that changes what a
// failure leaves fails here. The long kinds are split into parts, each a CTest test of its own,
// so that they run side by side.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness.h"

namespace {

// The plans of the fault seam and the files left name zumbuild's scratch file as tmp.tmp, and
// its private name as .tmp.tmp. and a tag: written out, so that a row reads as the calls it
// fails, and held here against the name the program uses.
static_assert(std::string_view(harness::kScratch) == "tmp.tmp",
              "the scratch file has a new name: the plans and files below still say tmp.tmp");

// One generator run, with the files it writes.
struct Subject {
  const char* task;
  int test;
  bool scratch;  // zumbuild: tmp.tmp too
};

std::string name_of(const Subject& subject) {
  return subject.task + std::to_string(subject.test) + ".in";
}

enum class Kind { kWrites, kReads, kCloses, kLimits, kDeletion };

// One CTest test: the points of one kind for one generator, or a share of them, so that the
// long kinds run side by side.
struct Case {
  Subject subject;
  Kind kind;
  int part = 1;  // counted from 1: this test takes every parts-th point from the part-th
  int parts = 1;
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
  // A file left under its private name is there under a name drawn for the run.
  for (auto& [name, bytes] : harness::files_in(dir.path())) {
    const bool private_name = name.rfind(".tmp.tmp.", 0) == 0;
    left.files[private_name ? ".tmp.tmp.(private)" : name] = bytes;
  }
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

// A failure point: a plan of the fault seam, or a file size limit.
struct Point {
  std::string plan;
  std::optional<uint64_t> limit;
};

// Every point of a kind, for a generator whose files have the given names and sizes.
std::vector<Point> points_of(Kind kind, const std::vector<std::pair<std::string, uint64_t>>& files) {
  std::vector<Point> points;
  switch (kind) {
    case Kind::kWrites:
      // One call more than a file takes, which no call meets.
      for (const auto& [name, size] : files) {
        for (uint64_t call = 1; call <= calls_for(size) + 1; ++call) {
          points.push_back({"write:" + name + ":" + std::to_string(call) + ":ENOSPC", {}});
        }
      }
      break;
    case Kind::kReads:
      for (uint64_t call = 1; call <= calls_for(files[1].second) + 1; ++call) {
        points.push_back({"read:tmp.tmp:" + std::to_string(call) + ":EIO", {}});
      }
      break;
    case Kind::kCloses:
      for (const auto& [name, size] : files) points.push_back({"close:" + name + ":1:EIO", {}});
      break;
    case Kind::kLimits: {
      uint64_t largest = 0;
      for (const auto& [name, size] : files) largest = size > largest ? size : largest;
      for (uint64_t edge = 0; edge <= calls_for(largest) * 128; edge += 128) {
        for (uint64_t limit : {edge - 1, edge, edge + 1}) {
          if (edge == 0 && limit != 0 && limit != 1) continue;
          points.push_back({"-", limit});
        }
      }
      break;
    }
    case Kind::kDeletion:
      // Every step of the scratch file's deletion, and of the handle that keeps it, failing or
      // meeting another file where its name was.
      for (const char* plan : {
               "dup:tmp.tmp:1:EMFILE",
               "close:tmp.tmp:1:over",
               "close:tmp.tmp:1:anew",
               "rename:tmp.tmp:1:EIO",
               "rename:tmp.tmp:1:ENOENT",
               "rename:tmp.tmp:1:EINVAL",
               "rename:tmp.tmp:1:EINVAL,rename:tmp.tmp:2:EIO",
               "rename:tmp.tmp:1:EINVAL,close:tmp.tmp:1:over",
               "fstat:.tmp.tmp.*:1:EIO",
               "lstat:.tmp.tmp.*:1:EIO",
               "lstat:.tmp.tmp.*:1:ENOENT",
               "unlink:.tmp.tmp.*:1:EIO",
               "unlink:.tmp.tmp.*:1:EIO,rename:.tmp.tmp.*:1:EIO",
               "close:.tmp.tmp.*:1:EIO",
           }) {
        points.push_back({plan, {}});
      }
      break;
  }
  return points;
}

class Differential : public ::testing::TestWithParam<Case> {};

TEST_P(Differential, LeavesWhatThePlainLayerLeaves) {
  const Case& c = GetParam();
  const Subject& subject = c.subject;
  // A run without faults first: it must succeed in both, and it gives the sizes.
  const Left clean = run(REFERENCE_RUN, subject, "-", std::nullopt);
  ASSERT_EQ(clean.outcome.exit_code, 0);
  ASSERT_EQ(clean.files.size(), 1u);
  if (c.part == 1) expect_same(subject, "-", std::nullopt);
  const std::string& bytes = clean.files.at(name_of(subject));
  std::vector<std::pair<std::string, uint64_t>> files = {{name_of(subject), bytes.size()}};
  if (subject.scratch) {
    // The pair lines with the line end of the last one, without the count line.
    const uint64_t count_line = bytes.find("\r\n") + 2;
    files.push_back({harness::kScratch, bytes.size() - count_line + 2});
  }
  // Every parts-th point, so that the parts are alike: a later point makes a longer run.
  const std::vector<Point> points = points_of(c.kind, files);
  for (size_t at = static_cast<size_t>(c.part - 1); at < points.size();
       at += static_cast<size_t>(c.parts)) {
    expect_same(subject, points[at].plan, points[at].limit);
  }
}

const Subject kJat7 = {"jat", 7, false};
const Subject kVos12 = {"vos", 12, false};
const Subject kZum4 = {"zum", 4, true};
const Subject kZum7 = {"zum", 7, true};

std::string case_name(const Case& c) {
  const char* kinds[] = {"Writes", "Reads", "Closes", "Limits", "Deletion"};
  const std::string name = name_of(c.subject);
  std::string text = name.substr(0, name.size() - 3) + kinds[static_cast<int>(c.kind)];
  if (c.parts > 1) text += std::to_string(c.part) + "of" + std::to_string(c.parts);
  return text;
}

std::string param_name(const ::testing::TestParamInfo<Case>& param) {
  return case_name(param.param);
}

void PrintTo(const Case& c, std::ostream* out) { *out << case_name(c); }

// The kinds of one generator, each long one in parts that take a few seconds each.
std::vector<Case> cases_of(const Subject& subject, std::initializer_list<std::pair<Kind, int>> kinds) {
  std::vector<Case> cases;
  for (const auto& [kind, parts] : kinds) {
    for (int part = 1; part <= parts; ++part) cases.push_back({subject, kind, part, parts});
  }
  return cases;
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const std::vector<Case>& some : {
           cases_of(kJat7, {{Kind::kWrites, 1}, {Kind::kCloses, 1}, {Kind::kLimits, 2}}),
           cases_of(kVos12, {{Kind::kWrites, 1}, {Kind::kCloses, 1}, {Kind::kLimits, 1}}),
           cases_of(kZum4, {{Kind::kWrites, 1}, {Kind::kReads, 1}, {Kind::kCloses, 1},
                            {Kind::kLimits, 1}, {Kind::kDeletion, 1}}),
           cases_of(kZum7, {{Kind::kWrites, 4}, {Kind::kReads, 3}, {Kind::kCloses, 1},
                            {Kind::kLimits, 3}, {Kind::kDeletion, 1}}),
       }) {
    cases.insert(cases.end(), some.begin(), some.end());
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Generators, Differential, ::testing::ValuesIn(all_cases()), param_name);

}  // namespace
