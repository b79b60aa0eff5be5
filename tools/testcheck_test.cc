// testcheck run as a user would: a small broken file for each kind of fault with the line and
// column it must name, small good files at the edges of each layout, the 27 files of the
// programs with what they hold, and the exit codes; then run as a judge runs an input
// validator, on standard input, in both forms of line ends, and built from its sources alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

harness::Outcome testcheck(const std::string& dir, std::vector<std::string> args) {
  return harness::run(TESTCHECK, harness::Run::in(dir, std::move(args)));
}

struct Judged {
  int exit_code;
  std::string out;
  std::string err;
};

// Runs program in dir with the file input (a name in dir, or a shell redirection such as <&-
// when it starts with <) as standard input, as a judge runs an input validator; standard error
// is kept apart from standard output.
Judged judged(const std::string& dir, const std::string& input, std::vector<std::string> args,
              const std::string& program = TESTCHECK) {
  std::string redirection = input[0] == '<' ? input : "<\"$0\"";
  std::vector<std::string> shell = {
      "-c", "p=$1; shift; exec \"$p\" \"$@\" 2>judge.err " + redirection, input, program};
  shell.insert(shell.end(), args.begin(), args.end());
  harness::Outcome outcome = harness::run("/bin/sh", harness::Run::in(dir, shell));
  std::string err = harness::read_file(dir + "/judge.err");
  std::remove((dir + "/judge.err").c_str());
  return {outcome.exit_code, outcome.out, err};
}

// The task code of a file name in the tables below: its first three letters.
std::string task_of(const std::string& name) {
  return name.substr(0, 3);
}

struct Case {
  const char* name;
  std::string bytes;
  const char* report;  // the line after "NAME:"
};

TEST(Testcheck, NamesTheFirstFaultWithItsLineAndColumn) {
  const Case cases[] = {
      // Grid files.
      {"jat-lf-alone.in", "2 3\r\n1 2 3\n4 5 6", "2:6: LF without CR before it"},
      {"jat-cr-alone.in", "2 3\r\n1 2 3\r4 5 6", "2:6: CR without LF after it"},
      {"jat-trailing-line-end.in", "2 3\r\n1 2 3\r\n4 5 6\r\n",
       "3:6: line end after the last row (the header says 2 rows)"},
      {"jat-two-blanks.in", "2 3\r\n1 2  3\r\n4 5 6", "2:5: two blanks in a row"},
      {"jat-blank-first.in", "2 3\r\n 1 2 3\r\n4 5 6", "2:1: blank at the start of a line"},
      {"jat-blank-last.in", "2 3\r\n1 2 3 \r\n4 5 6", "2:6: blank at the end of a line"},
      {"jat-empty-line.in", "2 3\r\n\r\n4 5 6", "2:1: empty line"},
      {"jat-value-0.in", "2 3\r\n1 0 3\r\n4 5 6", "2:3: value 0 is below 1"},
      {"jat-value-10001.in", "2 3\r\n1 2 3\r\n4 10001 6", "3:3: value 10001 is above 10000"},
      {"jat-leading-zero.in", "2 3\r\n1 02 3\r\n4 5 6", "2:3: leading zero in a number"},
      {"jat-sign.in", "2 3\r\n1 -2 3\r\n4 5 6", "2:3: expected a value, found '-'"},
      {"jat-too-large.in", "2 3\r\n1 99999999999 3\r\n4 5 6", "2:3: number too large"},
      // The largest count that a header can hold is read as a count; one more is not.
      {"jat-largest-count.in", "4294967295 1\r\n5",
       "2:2: file ends after 1 rows, the header says 4294967295"},
      {"jat-count-past-32-bits.in", "1 4294967296\r\n5", "1:3: number too large"},
      {"jat-eof-mark.in", "2 3\r\n1 2 3\r\n4 5 6\x1a",
       "3:6: expected a blank or a line end, found byte 0x1A"},
      {"jat-short-row.in", "2 3\r\n1 2\r\n4 5 6", "2:4: row 1 has 2 values, the header says 3"},
      {"jat-long-row.in", "2 3\r\n1 2 3 4\r\n4 5 6", "2:7: row 1 has more than 3 values"},
      {"jat-short-last-row.in", "2 3\r\n1 2 3\r\n4 5",
       "3:4: row 2 has 2 values, the header says 3"},
      {"jat-missing-row.in", "3 3\r\n1 2 3\r\n4 5 6",
       "3:6: file ends after 2 rows, the header says 3"},
      {"jat-no-rows.in", "3 3\r\n", "2:1: file ends after 0 rows, the header says 3"},
      {"jat-header-alone.in", "2\r\n1 2 3",
       "1:2: expected a blank after the row count, found a CR"},
      {"jat-header-0.in", "0 3\r\n", "1:1: row count 0 is below 1"},
      {"jat-empty.in", "", "1:1: empty file"},
      // Pair-list files.
      {"zum-too-few.in", "3\r\n1 2\r\n2 1", "3:4: file ends after 2 pair lines, the count says 3"},
      {"zum-too-few-line-end.in", "3\r\n1 2\r\n2 1\r\n",
       "4:1: file ends after 2 pair lines, the count says 3"},
      {"zum-too-many.in", "2\r\n1 2\r\n2 1\r\n3 4", "4:1: more pair lines than the count 2"},
      {"zum-trailing-line-end.in", "2\r\n1 2\r\n2 1\r\n", "3:4: line end after the last pair"},
      {"zum-equal.in", "2\r\n1 2\r\n3 3", "3:3: pair of equal numbers 3 3"},
      {"zum-repeated.in", "3\r\n1 2\r\n2 1\r\n1 2", "4:1: pair 1 2 is repeated"},
      {"zum-repeated-at-4096.in", "2\r\n4096 4095\r\n4096 4095", "3:1: pair 4096 4095 is repeated"},
      // The line holds no pair 1 2, so it is not a repeat of one: the fault is the x.
      {"zum-repeat-but-for-a-byte.in", "2\r\n1 2\r\n1 2x",
       "3:4: expected a blank or a line end, found 'x'"},
      {"zum-equal-but-for-a-byte.in", "1\r\n3 3x", "2:4: expected a blank or a line end, found 'x'"},
      {"zum-three-numbers.in", "2\r\n1 2 3\r\n2 1", "2:5: more than two numbers on a pair line"},
      {"zum-one-number.in", "2\r\n1\r\n2 1",
       "2:2: expected a blank after the first vertex, found a CR"},
      {"zum-two-blanks.in", "1\r\n1  2", "2:3: two blanks in a row"},
      {"zum-vertex-0.in", "1\r\n0 1", "2:1: vertex 0 is below 1"},
      {"zum-vertex-65536.in", "1\r\n1 65536", "2:3: vertex 65536 is above 65535"},
      // Both vertices have the same 16-bit bound: a first one past it is a bad file too, not one
      // past the repeated-pair table that cannot be checked.
      {"zum-first-vertex-65536.in", "1\r\n65536 1", "2:1: vertex 65536 is above 65535"},
      // A count past 32 bits is refused at the count itself, not at the end of the file.
      {"zum-count-2147483648.in", "2147483648\r\n1 2",
       "1:1: pair count 2147483648 is above 2147483647"},
      {"zum-lf-alone.in", "1\n1 2", "1:2: LF without CR before it"},
      {"zum-0-no-line-end.in", "0",
       "1:2: expected a line end after the pair count, found the end of the file"},
      {"zum-0-then-pairs.in", "0\r\n1 2", "2:1: more pair lines than the count 0"},
      {"zum-count-leading-zero.in", "01\r\n1 2", "1:1: leading zero in a number"},
      // A vertex past the repeated-pair table still gets every other check.
      {"zum-past-table-equal.in", "2\r\n4097 1\r\n3 3", "3:3: pair of equal numbers 3 3"},
      // Tree-string files.
      {"vos-other-character.in", "11a0", "1:3: found 'a' where only 0, 1 or 2 belongs"},
      {"vos-blank.in", "1 0", "1:2: found a blank where only 0, 1 or 2 belongs"},
      {"vos-complete-early.in", "1101",
       "1:4: the tree is complete at column 3, yet the file goes on"},
      {"vos-never-complete.in", "112", "1:4: file ends with 2 child positions still open"},
      {"vos-one-open.in", "1", "1:2: file ends with 1 child position still open"},
      {"vos-trailing-line-end.in", "110\r\n", "1:4: line end in a tree string"},
      {"vos-line-end-inside.in", "20\n0", "1:3: line end in a tree string"},
      {"vos-empty.in", "", "1:1: empty file"},
  };
  harness::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::write_file(dir.file(c.name), c.bytes);
    harness::Outcome outcome = testcheck(dir.path(), {c.name});
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.out, std::string(c.name) + ":" + c.report + "\n");
    // A judge gets the same line on standard error, and 43.
    Judged judge = judged(dir.path(), c.name, {"--judge", "--task", task_of(c.name), "-"});
    EXPECT_EQ(judge.exit_code, 43);
    EXPECT_EQ(judge.out, "");
    EXPECT_EQ(judge.err, std::string("-:") + c.report + "\n");
  }
}

TEST(Testcheck, DescribesGoodFilesAtTheEdgesOfEachLayout) {
  const Case cases[] = {
      {"jat-one-cell.in", "1 1\r\n5", " ok: grid 1x1, values 5..5, sum 5"},
      {"jat-one-column.in", "2 1\r\n7\r\n10000", " ok: grid 2x1, values 7..10000, sum 10007"},
      {"zum-no-pairs.in", "0\r\n", " ok: 0 pairs"},
      {"zum-table-corner.in", "2\r\n4096 4095\r\n4095 4096",
       " ok: 2 pairs, vertices 4095..4096, no duplicates"},
      {"zum-one-pair.in", "1\r\n2 1", " ok: 1 pair, vertices 1..2, no duplicates"},
      {"vos-one-node.in", "0",
       " ok: tree of 1 node, 1/0/0 nodes with 0/1/2 children, height 0, leaves 1"},
      // The height comes back from a deep first subtree to a shallow second one, and the other
      // way round.
      {"vos-deep-first.in", "2111100",
       " ok: tree of 7 nodes, 2/4/1 nodes with 0/1/2 children, height 5, leaves 2"},
      {"vos-deep-second.in", "2011110",
       " ok: tree of 7 nodes, 2/4/1 nodes with 0/1/2 children, height 5, leaves 2"},
      {"vos-nested.in", "2202000",
       " ok: tree of 7 nodes, 4/0/3 nodes with 0/1/2 children, height 3, leaves 4"},
  };
  harness::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::write_file(dir.file(c.name), c.bytes);
    harness::Outcome outcome = testcheck(dir.path(), {c.name});
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.out, std::string(c.name) + ":" + c.report + "\n");
    Judged judge = judged(dir.path(), c.name, {"--judge", "--task", task_of(c.name), "-"});
    EXPECT_EQ(judge.exit_code, 42);
    EXPECT_EQ(judge.out, "");
    EXPECT_EQ(judge.err, std::string("-:") + c.report + "\n");
  }
}

// The heights keep one bit per depth of an open second child: the deepest such tree that is
// measured exactly, one level more, where the measurement stops without writing past the
// table, and a chain of one-child nodes that leads below the table and back up to an open
// position near the root.
TEST(Testcheck, HeightAtTheEdgeOfItsTable) {
  harness::TempDir dir;
  constexpr size_t kDeepest = 8388607;
  harness::write_file(dir.file("vos-deepest.in"),
                      std::string(kDeepest, '2') + std::string(kDeepest + 1, '0'));
  harness::write_file(dir.file("vos-deeper.in"),
                      std::string(kDeepest + 1, '2') + std::string(kDeepest + 2, '0'));
  harness::write_file(dir.file("vos-long-chain.in"), "2" + std::string(kDeepest + 1, '1') + "00");
  harness::Outcome outcome =
      testcheck(dir.path(), {"vos-deepest.in", "vos-deeper.in", "vos-long-chain.in"});
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out,
            "vos-deepest.in: ok: tree of 16777215 nodes, 8388608/0/8388607 nodes with 0/1/2 "
            "children, height 8388607, leaves 8388608\n"
            "vos-deeper.in: ok: tree of 16777217 nodes, 8388609/0/8388608 nodes with 0/1/2 "
            "children, height at least 8388608, leaves 8388609\n"
            "vos-long-chain.in: ok: tree of 8388611 nodes, 2/8388608/1 nodes with 0/1/2 "
            "children, height 8388609, leaves 2\n");
}

// Every figure below comes from elsewhere: the sums, counts and sizes the tests of each
// program know, and heights worked out apart from testcheck.
// clang-format off
const char* const kSetLines[] = {
    "jat1.in: ok: grid 1x100, values 1..9984, sum 487938",
    "jat2.in: ok: grid 100x1, values 1..9984, sum 487938",
    "jat3.in: ok: grid 10x10, values 1..10000, sum 590062",
    "jat4.in: ok: grid 40x40, values 1..10000, sum 8391142",
    "jat5.in: ok: grid 100x100, values 1..10000, sum 50997352",
    "jat7.in: ok: grid 100x100, values 10000..10000, sum 100000000",
    "jat8.in: ok: grid 10x10, values 1..100, sum 4928",
    "jat9.in: ok: grid 25x25, values 1..500, sum 155161",
    "jat10.in: ok: grid 50x50, values 1..2499, sum 3103831",
    "jat11.in: ok: grid 75x75, values 1..5000, sum 13995425",
    "jat12.in: ok: grid 100x100, values 1..10000, sum 49814510",
    "zum4.in: ok: 382 pairs, vertices 1..100, no duplicates",
    "zum5.in: ok: 67 pairs, vertices 1..100, no duplicates",
    "zum6.in: ok: 1932 pairs, vertices 1..127, no duplicates",
    "zum7.in: ok: 9987 pairs, vertices 1..1000, no duplicates",
    "zum8.in: ok: 49703 pairs, vertices 1..1000, no duplicates",
    "zum9.in: ok: 199195 pairs, vertices 1..1000, no duplicates",
    "zum10.in: ok: 497403 pairs, vertices 1..1000, no duplicates",
    "zum11.in: ok: 989117 pairs, vertices 1..1000, no duplicates",
    "vos5.in: ok: tree of 9999 nodes, 5000/0/4999 nodes with 0/1/2 children, height 4999, leaves 5000",
    "vos6.in: ok: tree of 10000 nodes, 1/9999/0 nodes with 0/1/2 children, height 9999, leaves 1",
    "vos7.in: ok: tree of 50 nodes, 19/13/18 nodes with 0/1/2 children, height 26, leaves 19",
    "vos8.in: ok: tree of 500 nodes, 160/181/159 nodes with 0/1/2 children, height 98, leaves 160",
    "vos9.in: ok: tree of 5000 nodes, 2287/427/2286 nodes with 0/1/2 children, height 244, leaves 2287",
    "vos10.in: ok: tree of 10000 nodes, 2000/6001/1999 nodes with 0/1/2 children, height 651, leaves 2000",
    "vos11.in: ok: tree of 10000 nodes, 3998/2005/3997 nodes with 0/1/2 children, height 356, leaves 3998",
    "vos12.in: ok: tree of 10000 nodes, 4896/209/4895 nodes with 0/1/2 children, height 286, leaves 4896",
};
// clang-format on

// Writes the 27 files of the programs into dir, as a user would; gives their names in the
// order of kSetLines.
std::vector<std::string> write_the_set(const harness::TempDir& dir) {
  std::vector<std::string> names;
  for (const harness::Program& program : harness::kPrograms) {
    for (int test : harness::tests_of(program)) {
      harness::Outcome outcome =
          harness::run(program.path, harness::Run::in(dir.path(), {std::to_string(test)}));
      EXPECT_EQ(outcome.exit_code, 0) << program.task_code << test;
      names.push_back(harness::test_file(program, test));
    }
  }
  return names;
}

// The form that judges ask for: every CR LF a lone LF, and an LF at the end of the file.
std::string lf_form(const std::string& bytes) {
  std::string lf;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' || i + 1 == bytes.size() || bytes[i + 1] != '\n') lf += bytes[i];
  }
  if (lf.empty() || lf.back() != '\n') lf += '\n';
  return lf;
}

TEST(Testcheck, DescribesTheWholeTestSet) {
  harness::TempDir dir;
  std::vector<std::string> names = write_the_set(dir);
  std::string expected;
  for (const char* line : kSetLines) expected += std::string(line) + "\n";
  harness::Outcome outcome = testcheck(dir.path(), names);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out, expected);
}

// Each file of the set on standard input, as a judge runs the validator, in the form the
// programs write and in the LF form: each form passes with its own option and fails without,
// and the LF form holds the same figures.
TEST(Testcheck, AJudgeTakesEveryFileOfTheSetInItsOwnForm) {
  harness::TempDir dir;
  std::vector<std::string> names = write_the_set(dir);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    SCOPED_TRACE(name);
    std::string bytes = harness::read_file(dir.file(name));
    std::string lf_name = "lf-" + name;
    harness::write_file(dir.file(lf_name), lf_form(bytes));
    std::string ok = "-" + std::string(kSetLines[i]).substr(name.size()) + "\n";
    // Each form is refused at the end of its first line: a tree string is one line, and has
    // no CR.
    bool tree = task_of(name) == "vos";
    std::string first_end = "-:1:" + std::to_string(std::min(bytes.find('\r'), bytes.size()) + 1);
    struct Run {
      std::string input;
      bool lf;
      int exit_code;
      std::string err;
    } runs[] = {
        {name, false, 42, ok},
        {lf_name, true, 42, ok},
        {name, true, 43,
         first_end +
             (tree ? ": no LF at the end of the file\n" : ": CR in a file of LF line ends\n")},
        {lf_name, false, 43,
         first_end + (tree ? ": line end in a tree string\n" : ": LF without CR before it\n")},
    };
    for (const Run& run : runs) {
      SCOPED_TRACE(run.input + (run.lf ? " --lf" : ""));
      std::vector<std::string> args = {"--judge", "--task", task_of(name), "-"};
      if (run.lf) args.insert(args.begin() + 1, "--lf");
      Judged judge = judged(dir.path(), run.input, args);
      EXPECT_EQ(judge.exit_code, run.exit_code);
      EXPECT_EQ(judge.out, "");
      EXPECT_EQ(judge.err, run.err);
    }
  }
}

// The LF form at its edges: the LF that ends the file, what may follow it, a CR anywhere, and
// the list of no pairs, whose count line is also its last line.
TEST(Testcheck, TheLfFormAndNothingElse) {
  const Case cases[] = {
      {"jat-lf.in", "2 3\n1 2 3\n4 5 6\n", " ok: grid 2x3, values 1..6, sum 21"},
      {"jat-no-final-lf.in", "2 3\n1 2 3\n4 5 6", "3:6: no LF at the end of the file"},
      {"jat-two-final-lf.in", "2 3\n1 2 3\n4 5 6\n\n",
       "4:1: the file goes on after the last row (the header says 2 rows)"},
      {"jat-cr-lf-header.in", "2 3\r\n1 2 3\n4 5 6\n", "1:4: CR in a file of LF line ends"},
      {"jat-cr-lf-last.in", "2 3\n1 2 3\n4 5 6\r\n", "3:6: CR in a file of LF line ends"},
      {"jat-short.in", "3 3\n1 2 3\n4 5 6\n", "4:1: file ends after 2 rows, the header says 3"},
      {"zum-lf.in", "2\n1 2\n2 1\n", " ok: 2 pairs, vertices 1..2, no duplicates"},
      {"zum-lf-none.in", "0\n", " ok: 0 pairs"},
      {"zum-none-no-lf.in", "0",
       "1:2: expected a line end after the pair count, found the end of the file"},
      {"zum-none-two-lf.in", "0\n\n", "2:1: more pair lines than the count 0"},
      {"zum-no-final-lf.in", "2\n1 2\n2 1", "3:4: no LF at the end of the file"},
      {"zum-more.in", "2\n1 2\n2 1\n3 4\n", "4:1: more pair lines than the count 2"},
      {"zum-few.in", "3\n1 2\n2 1\n", "4:1: file ends after 2 pair lines, the count says 3"},
      {"zum-cr.in", "1\n1 2\r\n", "2:4: CR in a file of LF line ends"},
      {"vos-lf.in", "200\n",
       " ok: tree of 3 nodes, 2/0/1 nodes with 0/1/2 children, height 1, leaves 2"},
      {"vos-no-final-lf.in", "200", "1:4: no LF at the end of the file"},
      {"vos-two-final-lf.in", "200\n\n",
       "2:1: the tree is complete at column 3, yet the file goes on"},
      {"vos-lf-inside.in", "20\n0\n", "1:3: line end in a tree string"},
      {"vos-cr-lf.in", "200\r\n", "1:4: CR in a file of LF line ends"},
      {"vos-lf-only.in", "\n", "1:1: line end in a tree string"},
  };
  harness::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::write_file(dir.file(c.name), c.bytes);
    harness::Outcome outcome = testcheck(dir.path(), {"--lf", c.name});
    EXPECT_EQ(outcome.exit_code, c.report[0] == ' ' ? 0 : 1);
    EXPECT_EQ(outcome.out, std::string(c.name) + ":" + c.report + "\n");
  }
}

TEST(Testcheck, ExitCodesAndTheTaskOfAFile) {
  harness::TempDir dir;
  harness::write_file(dir.file("jat-good.in"), "1 1\r\n5");
  harness::write_file(dir.file("jat-bad.in"), "1 1\r\n0");
  harness::write_file(dir.file("answer.txt"), "1\r\n1 2");
  harness::write_file(dir.file("ZUM-BIG.IN"), "1\r\n4097 1");
  mkdir(dir.file("view").c_str(), 0755);
  struct ExitCase {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  } cases[] = {
      {{"jat-good.in", "jat-bad.in"},
       1,
       "jat-good.in: ok: grid 1x1, values 5..5, sum 5\njat-bad.in:2:1: value 0 is below 1\n"},
      // A file that cannot be read weighs more than a bad one, and the rest is still checked.
      {{"jat-bad.in", "jat-missing.in", "jat-good.in"},
       2,
       "jat-bad.in:2:1: value 0 is below 1\n"
       "jat-missing.in: cannot be read: No such file or directory\n"
       "jat-good.in: ok: grid 1x1, values 5..5, sum 5\n"},
      {{"answer.txt"},
       2,
       "answer.txt: task unknown: the name does not start with jat, zum or vos; use --task\n"},
      {{"--task", "zum", "answer.txt"},
       0,
       "answer.txt: ok: 1 pair, vertices 1..2, no duplicates\n"},
      {{"answer.txt", "--task=zum"},
       0,
       "answer.txt: ok: 1 pair, vertices 1..2, no duplicates\n"},
      {{"--task", "vos", "jat-good.in"},
       1,
       "jat-good.in:1:2: found a blank where only 0, 1 or 2 belongs\n"},
      {{"--", "jat-good.in"}, 0, "jat-good.in: ok: grid 1x1, values 5..5, sum 5\n"},
      // A folder among the files, as testcheck * meets one: named as what it is, with or
      // without a task, and not passed.
      {{"jat-good.in", "view"},
       2,
       "jat-good.in: ok: grid 1x1, values 5..5, sum 5\nview: a folder, not a test file\n"},
      {{"--task", "jat", "view"}, 2, "view: a folder, not a test file\n"},
      // Past the repeated-pair table the file is refused, not passed: nothing was checked there.
      {{"ZUM-BIG.IN"},
       2,
       "ZUM-BIG.IN:2:1: cannot check repeated pairs: vertex 4097 is above 4096\n"},
      // Usage errors go to standard error alone.
      {{}, 2, ""},
      {{"-x", "jat-good.in"}, 2, ""},
      {{"--task"}, 2, ""},
      {{"--task", "jatx", "jat-good.in"}, 2, ""},
      {{"--task", "zum"}, 2, ""},
      {{"--out", "view", "jat-good.in"}, 2, ""},
      {{"--task", "jat", "-", "-"}, 2, ""},
  };
  for (const ExitCase& c : cases) {
    std::string trace;
    for (const std::string& arg : c.args) trace += " " + arg;
    SCOPED_TRACE("testcheck" + trace);
    harness::Outcome outcome = testcheck(dir.path(), c.args);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(outcome.out, c.out);
  }
}

// Whatever a judge cannot take as a verdict on the file ends with neither 42 nor 43: usage
// errors, a task that standard input cannot tell, a file beyond the checks, a standard input
// that cannot be read.
TEST(Testcheck, AJudgeGetsNoVerdictWhereThereIsNone) {
  harness::TempDir dir;
  harness::write_file(dir.file("good.in"), "1 1\r\n5");
  harness::write_file(dir.file("big.in"), "1\r\n4097 1");
  struct NoVerdict {
    std::string input;
    std::vector<std::string> args;
    std::string err;  // its first line
  } cases[] = {
      {"good.in", {"--judge"}, "testcheck: no files given"},
      {"good.in", {"--judge", "--task"}, "testcheck: --task needs jat, zum or vos"},
      {"good.in", {"--judge", "--task", "grid", "-"}, "testcheck: unknown task grid"},
      {"good.in", {"--judge", "--task", "jat", "-x", "-"}, "testcheck: unknown option -x"},
      {"good.in",
       {"--judge", "--task", "jat", "-", "-"},
       "testcheck: standard input (-) named more than once"},
      {"good.in",
       {"--judge", "-"},
       "-: task unknown: standard input has no name that tells it; use --task"},
      {"big.in",
       {"--judge", "--task", "zum", "-"},
       "-:2:1: cannot check repeated pairs: vertex 4097 is above 4096"},
      {"<&-", {"--judge", "--task", "jat", "-"}, "-: cannot be read: Bad file descriptor"},
      {"<.", {"--judge", "--task", "jat", "-"}, "-: cannot be read: Is a directory"},
  };
  for (const NoVerdict& c : cases) {
    std::string trace = c.input;
    for (const std::string& arg : c.args) trace += " " + arg;
    SCOPED_TRACE(trace);
    Judged judge = judged(dir.path(), c.input, c.args);
    EXPECT_EQ(judge.exit_code, 2);
    EXPECT_EQ(judge.out, "");
    EXPECT_EQ(judge.err.substr(0, judge.err.find('\n')), c.err);
  }
}

TEST(Testcheck, VersionAndHelp) {
  harness::TempDir dir;
  harness::Outcome version = testcheck(dir.path(), {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, std::string("testcheck ") + VERSION + "\n");
  harness::Outcome help = testcheck(dir.path(), {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("usage: testcheck [--judge] [--lf] [--task jat|zum|vos] FILE...\n", 0),
            0u);
}

// The sources that the build lists for testcheck, copied into one folder and compiled there
// with nothing but the standard, as the build script of a judge's package does: the list is
// whole, and the validator it gives judges files as testcheck does.
TEST(Testcheck, BuildsFromItsListedSourcesAlone) {
  harness::TempDir dir;
  harness::write_file(dir.file("good.in"), "2 1\r\n1\r\n2");
  harness::write_file(dir.file("bad.in"), "2 1\r\n1\r\n0");
  harness::write_file(dir.file("good-lf.in"), "2 1\n1\n2\n");
  std::vector<std::string> sources;
  std::string listed = TESTCHECK_SOURCES;
  for (size_t start = 0; start <= listed.size();) {
    size_t end = std::min(listed.find('|', start), listed.size());
    std::string path = listed.substr(start, end - start);
    std::string name = path.substr(path.rfind('/') + 1);
    harness::write_file(dir.file(name), harness::read_file(path));
    if (name.size() > 3 && name.substr(name.size() - 3) == ".cc") sources.push_back(name);
    start = end + 1;
  }
  for (const char* standard : {"-std=c++20", "-std=c++17"}) {
    SCOPED_TRACE(standard);
    std::vector<std::string> args = {"-O2", standard, "-o", "validator"};
    args.insert(args.end(), sources.begin(), sources.end());
    harness::Outcome built = harness::run(CXX_COMPILER, harness::Run::in(dir.path(), args));
    ASSERT_EQ(built.exit_code, 0);
    std::string validator = dir.file("validator");
    EXPECT_EQ(judged(dir.path(), "good.in", {"--judge", "--task", "jat", "-"}, validator).exit_code,
              42);
    Judged bad = judged(dir.path(), "bad.in", {"--judge", "--task", "jat", "-"}, validator);
    EXPECT_EQ(bad.exit_code, 43);
    EXPECT_EQ(bad.err, "-:3:1: value 0 is below 1\n");
    EXPECT_EQ(judged(dir.path(), "good-lf.in", {"--judge", "--lf", "--task", "jat", "-"}, validator)
                  .exit_code,
              42);
    harness::Outcome version = harness::run(validator, harness::Run::in(dir.path(), {"--version"}));
    EXPECT_EQ(version.out, std::string("testcheck ") + VERSION + "\n");
    std::remove(validator.c_str());
  }
}

}  // namespace
