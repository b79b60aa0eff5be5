// What the testdata script says about wrong files: each planted fault is named with the file's
// size and its first difference, exactly when a good copy is at hand and as one block of the
// block table otherwise. The faults are planted here because CMake cannot write a CR.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

// The script's report, standard error included, from a run over folder.
harness::Outcome run_script(const std::string& folder, const std::string& reference) {
  // The shell only joins standard error to standard output; it sees no path as text.
  return harness::run(
      "/bin/sh",
      harness::Run::in("", {"-c", "exec \"$0\" \"$@\" 2>&1", CMAKE_COMMAND, "-DOUT_DIR=" + folder,
                            "-DREFERENCE_DIR=" + reference, "-P", TESTDATA_SCRIPT}));
}

// The lines about single files, sorted.
std::vector<std::string> file_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.find(" differs: ") != std::string::npos ||
        line.find(" is missing") != std::string::npos) {
      lines.push_back(line);
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(Testdata, NamesEachWrongFileWithItsSizeAndFirstDifference) {
  harness::TempDir good;
  struct Program {
    const char* path;
    std::vector<int> tests;
  } programs[] = {
      {JATBUILD, {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12}},
      {ZUMBUILD, {4, 5, 6, 7, 8, 9, 10, 11}},
      {VOSBUILD, {5, 6, 7, 8, 9, 10, 11, 12}},
  };
  for (const Program& program : programs) {
    for (int test : program.tests) {
      ASSERT_EQ(harness::run(program.path, harness::Run::in(good.path(), {std::to_string(test)}))
                    .exit_code,
                0);
    }
  }
  harness::TempDir bad;
  for (const std::string& name : harness::list_dir(good.path())) {
    harness::write_file(bad.file(name), harness::read_file(good.file(name)));
  }

  enum class Plant { kByte, kCut, kLineEnd, kRemove };
  struct Case {
    const char* name;
    Plant plant;
    size_t offset;
    const char* with_copy;  // the line when a good copy is at hand
    const char* by_block;   // and when only the block table is
  } cases[] = {
      {"zum11.in", Plant::kByte, 5000000,
       "zum11.in differs: 8690376 bytes, 8690376 expected, first difference at offset 5000000",
       "zum11.in differs: 8690376 bytes, 8690376 expected, first difference at an offset from "
       "4980736 to 5242879"},
      {"jat12.in", Plant::kByte, 0,
       "jat12.in differs: 48932 bytes, 48932 expected, first difference at offset 0",
       "jat12.in differs: 48932 bytes, 48932 expected, first difference at an offset from 0 to "
       "1023"},
      {"vos7.in", Plant::kByte, 49,
       "vos7.in differs: 50 bytes, 50 expected, first difference at offset 49",
       "vos7.in differs: 50 bytes, 50 expected, first difference at an offset from 0 to 49"},
      // Cut inside a block, the file may still match up to its end.
      {"jat7.in", Plant::kCut, 30000,
       "jat7.in differs: 30000 bytes, 60107 expected, first difference at offset 30000",
       "jat7.in differs: 30000 bytes, 60107 expected, first difference at an offset from 29696 "
       "to 30000"},
      // Cut at the end of a block, or grown past the end: the offset is exact either way.
      {"zum4.in", Plant::kCut, 2048,
       "zum4.in differs: 2048 bytes, 2399 expected, first difference at offset 2048",
       "zum4.in differs: 2048 bytes, 2399 expected, first difference at offset 2048"},
      {"jat8.in", Plant::kLineEnd, 0,
       "jat8.in differs: 308 bytes, 306 expected, first difference at offset 306",
       "jat8.in differs: 308 bytes, 306 expected, first difference at offset 306"},
      {"vos9.in", Plant::kRemove, 0, "vos9.in is missing", "vos9.in is missing"},
  };
  std::vector<std::string> with_copy;
  std::vector<std::string> by_block;
  for (const Case& c : cases) {
    std::string bytes = harness::read_file(bad.file(c.name));
    switch (c.plant) {
      case Plant::kByte:
        bytes[c.offset] = bytes[c.offset] == 'x' ? 'y' : 'x';
        break;
      case Plant::kCut:
        bytes.resize(c.offset);
        break;
      case Plant::kLineEnd:
        bytes += "\r\n";
        break;
      case Plant::kRemove:
        break;
    }
    if (c.plant == Plant::kRemove) {
      std::remove(bad.file(c.name).c_str());
    } else {
      harness::write_file(bad.file(c.name), bytes);
    }
    with_copy.push_back(c.with_copy);
    by_block.push_back(c.by_block);
  }
  std::sort(with_copy.begin(), with_copy.end());
  std::sort(by_block.begin(), by_block.end());

  // A folder of wrong files is no good copy: each is checked against the manifest before use.
  struct Run {
    std::string reference;
    const std::vector<std::string>& lines;
  } runs[] = {{good.path(), with_copy}, {"", by_block}, {bad.path(), by_block}};
  for (const Run& run : runs) {
    SCOPED_TRACE("reference [" + run.reference + "]");
    harness::Outcome outcome = run_script(bad.path(), run.reference);
    EXPECT_NE(outcome.exit_code, 0);
    EXPECT_EQ(file_lines(outcome.out), run.lines);
    EXPECT_NE(outcome.out.find("\n26 files checked, 20 match\n"), std::string::npos) << outcome.out;
  }
}

}  // namespace
