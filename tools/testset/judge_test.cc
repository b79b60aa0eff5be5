// testset judge as a setter runs it, with solutions of the test's own (judge_testdata/): one
// program under many names, a Python one and one that does not build, laid out in folders as a
// package's submissions/ holds them. Limits are tiny (a resolution of 0.1 s, a wall limit of
// 1 s) so that each run of judge takes a second or two.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

// A folder of solutions, TASK/VERDICT/NAME.
class Solutions {
 public:
  // NAME behaves as the test program's name says (see judge_testdata/solution.cc).
  void program(const std::string& path) { link(path, JUDGE_SOLUTION); }
  // A file or folder of judge_testdata/ under another path.
  void source(const std::string& path, const std::string& file) {
    make_parent(path);
    fs::copy(std::string(JUDGE_TESTDATA) + "/" + file, dir_.file(path),
             fs::copy_options::recursive);
  }
  // A shell script as a solution.
  void script(const std::string& path, const std::string& body) {
    make_parent(path);
    harness::write_file(dir_.file(path), "#!/bin/sh\n" + body);
    chmod(dir_.file(path).c_str(), 0755);
  }
  void file(const std::string& path, const std::string& bytes) {
    make_parent(path);
    harness::write_file(dir_.file(path), bytes);
  }
  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& path) const { return dir_.file(path); }

 private:
  void make_parent(const std::string& path) {
    fs::create_directories(fs::path(dir_.file(path)).parent_path());
  }
  void link(const std::string& path, const std::string& target) {
    make_parent(path);
    fs::create_symlink(target, dir_.file(path));
  }
  harness::TempDir dir_;
};

// testset judge with $TMPDIR a folder of the test's own, standard error joined to standard
// output; with faults, the testset of the fault seam (tools/testset/file_seam.cc) on that plan.
struct Judge {
  harness::TempDir temp;  // $TMPDIR: judge's private folders go there, and must go
  harness::TempDir pids;  // where the solution that leaves a child behind names it
  std::vector<std::string> args;
  harness::Outcome run(std::optional<int> interrupt_after_ms = {}) {
    std::vector<std::string> all = {
        "-c",
        "TMPDIR=\"$1\" JUDGE_TEST_PIDS=\"$2\" JUDGE_SET=\"$3\"; export TMPDIR JUDGE_TEST_PIDS "
        "JUDGE_SET; [ \"$4\" = 0 ] || ulimit -v \"$4\"; [ \"$5\" = 0 ] || ulimit -f \"$5\"; "
        "[ -z \"$6\" ] || { TESTSET_FILE_FAULTS=\"$6\"; export TESTSET_FILE_FAULTS; }; "
        "shift 6; exec \"$0\" judge \"$@\" 2>&1",
        faults.empty() ? TESTSET : TESTSET_SEAM,
        temp.path(),
        pids.file("pids"),
        set,
        std::to_string(limit_kib),
        std::to_string(file_blocks),
        faults};
    all.insert(all.end(), args.begin(), args.end());
    harness::Run how = harness::Run::in(temp.path(), all);
    how.interrupt_after_ms = interrupt_after_ms;
    return harness::run("/bin/sh", how);
  }
  std::string set;  // $JUDGE_SET, for the solution that changes it
  uint64_t limit_kib = 0;  // ulimit -v of testset; 0: none
  uint64_t file_blocks = 0;  // ulimit -f of testset; 0: none
  std::string faults;        // $TESTSET_FILE_FAULTS of testset_seam; empty: the plain testset
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line that starts so, and the lines indented below it.
std::string line_starting(const std::string& out, const std::string& start) {
  std::vector<std::string> lines = lines_of(out);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with(start)) continue;
    std::string found = lines[i];
    while (i + 1 < lines.size() && lines[i + 1].starts_with("  ")) found += "\n" + lines[++i];
    return found;
  }
  return "";
}

// The cells of a line of the table, split at its blanks: the solution's name first.
std::vector<std::string> cells_in(const std::string& line) {
  std::istringstream row(line);
  std::vector<std::string> cells;
  for (std::string cell; row >> cell;) cells.push_back(cell);
  return cells;
}

// The cells of the table row of a solution.
std::vector<std::string> cells_of(const std::string& out, const std::string& solution) {
  return cells_in(line_starting(out, solution + " "));
}

// The rows of the table of a task, each split into its cells: the lines after the one of the
// tests' names, up to the first line that names a solution with its task.
std::vector<std::vector<std::string>> table_of(const std::string& out, const std::string& task) {
  std::vector<std::string> lines = lines_of(out);
  auto line = std::find_if(lines.begin(), lines.end(),
                           [](const std::string& text) { return text.starts_with("solution "); });
  std::vector<std::vector<std::string>> rows;
  if (line == lines.end()) return rows;
  while (++line != lines.end() && !line->starts_with(task + " ")) rows.push_back(cells_in(*line));
  return rows;
}

// Judge leaves nothing in $TMPDIR but what the test put there.
void expect_nothing_left(const Judge& judge) {
  std::vector<std::string> names = harness::list_dir(judge.temp.path());
  EXPECT_TRUE(names.empty()) << names.front();
}

// Every verdict, from solutions that are where they belong: each meets its folder's defaults
// but the one that does not build.
TEST(Judge, EveryVerdict) {
  Solutions solutions;
  solutions.program("jat/accepted/accepted");
  solutions.source("jat/accepted/accepted.py", "accepted.py");
  solutions.source("jat/accepted/broken.cc", "broken.cc");
  solutions.program("jat/accepted/escape");
  solutions.program("jat/accepted/fork");
  solutions.source("jat/accepted/source.cc", "solution.cc");
  solutions.source("jat/accepted/several", "several");
  solutions.source("jat/accepted/in-c.c", "accepted.c");
  // Each run starts in a fresh, empty folder: a run that finds a file there fails.
  solutions.script("jat/accepted/fresh-folder",
                   "[ -z \"$(ls -A)\" ] || exit 4\necho litter >left\nexec " +
                       std::string(JUDGE_SOLUTION) + "\n");
  solutions.program("jat/wrong_answer/wrong");
  solutions.program("jat/time_limit_exceeded/spin-600");
  solutions.program("jat/time_limit_exceeded/sleep-3000");
  solutions.program("jat/time_limit_exceeded/spincrash-600");
  solutions.program("jat/run_time_error/crash");
  solutions.program("jat/run_time_error/flood");
  solutions.file("jat/accepted/notes.txt", "neither a source nor executable\n");
  Judge judge;
  judge.args = {"--solutions", solutions.path(), "--time-resolution", "0.1", "--answer-limit", "1"};
  harness::Outcome outcome = judge.run();
  EXPECT_EQ(outcome.exit_code, 1) << outcome.out;
  const struct {
    const char* start;
    const char* rest;  // found in the line and the lines below it
  } kLines[] = {
      {"jat: the answers come from accepted/accepted, the first accepted solution", ""},
      {"jat accepted/accepted (an executable): AC, slowest ", ", as expected"},
      {"jat accepted/accepted.py (Python 3 with ", "): AC, slowest "},
      {"jat accepted/broken.cc (C++): does not compile, which meets no expectation",
       "undeclared_name"},
      {"jat accepted/escape (an executable): AC, slowest ", ", as expected"},
      {"jat accepted/fresh-folder (an executable): AC, slowest ", ", as expected"},
      {"jat accepted/in-c.c (C): AC, slowest ", ", as expected"},
      {"jat accepted/fork (an executable): AC, slowest ", ", as expected"},
      {"jat accepted/source.cc (C++): AC, slowest ", ", as expected"},
      {"jat accepted/several (C++): AC, slowest ", ", as expected"},
      {"jat wrong_answer/wrong (an executable): WA on jat3, as expected",
       "\n  token 1 differs: 432 where the answer has 431 (line 1 of the output, line 1 of the "
       "answer)"},
      // Over the limit in CPU time, or at the wall limit first on a machine too busy to give it
      // 0.6 s of CPU within 1 s.
      {"jat time_limit_exceeded/spin-600 (an executable): TLE on jat3, as expected", ""},
      // Too slow comes before a crash.
      {"jat time_limit_exceeded/spincrash-600 (an executable): TLE on jat3, as expected", ""},
      {"jat time_limit_exceeded/sleep-3000 (an executable): TLE on jat3, as expected",
       "\n  ended at the wall limit of 1 s, "},
      {"jat run_time_error/crash (an executable): RTE on jat3, as expected",
       "\n  killed by signal 6 (Aborted); the last lines of its standard error:\n  about to crash"},
      {"jat run_time_error/flood (an executable): RTE on jat3, as expected",
       "\n  its output ran past --answer-limit (1 MiB) and it was ended"},
      {"jat: time limit ", "; fastest too-slow "},
      {"jat accepted/notes.txt (no language known): does not compile, which meets no expectation",
       "\n  no language for notes.txt: "},
      {"16 solutions, 14 as expected", ""},
  };
  for (const auto& line : kLines) {
    std::string found = line_starting(outcome.out, line.start);
    EXPECT_NE(found, "") << line.start << "\n" << outcome.out;
    EXPECT_NE(found.find(line.rest), std::string::npos) << found;
  }
  EXPECT_TRUE(std::regex_search(
      line_starting(outcome.out, "jat time_limit_exceeded/spin-600 "),
      std::regex("\n  (0\\.[5-9]\\d* s of CPU time, over the limit of 0\\.\\d+ s|ended at the wall "
                 "limit of 1 s, 1\\.?\\d* s counted)$")))
      << outcome.out;
  // The table: the tagged test jat3 is the only one that fails, with its own verdict.
  std::string row = line_starting(outcome.out, "run_time_error/flood ");
  EXPECT_NE(row.find("RTE:"), std::string::npos) << row;
  EXPECT_EQ(row.find("RTE:"), row.rfind("RTE:")) << row;
  EXPECT_NE(line_starting(outcome.out, "accepted/broken.cc ").find("CE"), std::string::npos);
  // Every other cell is a verdict and a time with all three decimals, so that a column's times
  // line up.
  std::vector<std::vector<std::string>> table = table_of(outcome.out, "jat");
  EXPECT_EQ(table.size(), 16u) << outcome.out;
  for (const std::vector<std::string>& cells : table) {
    ASSERT_EQ(cells.size(), 12u) << outcome.out;  // the name, and the 11 tests of jat
    for (size_t test = 1; test < cells.size(); ++test) {
      EXPECT_TRUE(std::regex_match(cells[test], std::regex("(AC|WA|TLE|RTE):\\d+\\.\\d{3}s|CE")))
          << cells[test] << "\n"
          << outcome.out;
    }
  }
  // Standard error is no terminal here: no progress line.
  EXPECT_EQ(outcome.out.find('\r'), std::string::npos);
  // What the solution left running ended with its run: the children it started are gone.
  std::istringstream pids(harness::read_file(judge.pids.file("pids")));
  int count = 0;
  for (int pid = 0; pids >> pid; ++count) {
    EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH) << "process " << pid << " outlived judge";
  }
  EXPECT_EQ(count, 22);
  expect_nothing_left(judge);
}

// A solution's name and its standard error reach the report escaped, as every line of testset
// shows them: a name with a newline is one row of the table and one line of its own, and no
// escape sequence reaches the terminal.
TEST(Judge, ControlBytesAreShownEscaped) {
  Solutions solutions;
  solutions.script("jat/accepted/a\x1b[31m\nb", "exec wc -c\n");
  solutions.script("jat/run_time_error/c\tr", "printf 'red\\033[31m\\n' >&2; exit 3\n");
  Judge judge;
  judge.args = {"--solutions", solutions.path(), "--time-resolution", "0.1"};
  harness::Outcome outcome = judge.run();
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out;
  for (char control : {'\x1b', '\t'}) {
    EXPECT_EQ(outcome.out.find(control), std::string::npos) << outcome.out;
  }
  EXPECT_NE(line_starting(outcome.out, "accepted/a\\x1b[31m\\nb  AC:"), "") << outcome.out;
  EXPECT_NE(line_starting(outcome.out, "jat accepted/a\\x1b[31m\\nb (an executable): AC"), "")
      << outcome.out;
  EXPECT_NE(line_starting(outcome.out, "jat run_time_error/c\\tr (an executable): RTE")
                .find("\n  red\\x1b[31m"),
            std::string::npos)
      << outcome.out;
}

// Solutions in the wrong folders, each held to that folder's defaults.
TEST(Judge, FolderExpectations) {
  Solutions solutions;
  solutions.program("jat/accepted/accepted");
  const struct {
    const char* path;
    const char* line;  // after "jat PATH (an executable): "
  } kCases[] = {
      {"accepted/wrong", "WA on secret/03-jat3, expected AC (the defaults of accepted)"},
      {"wrong_answer/accepted",
       "AC on every test, expected WA on one at least (the defaults of wrong_answer)"},
      {"time_limit_exceeded/crash",
       "RTE on secret/03-jat3, expected AC or TLE (the defaults of time_limit_exceeded); only AC "
       "and RTE, expected TLE on one at least (the defaults of time_limit_exceeded)"},
      {"run_time_error/wrong",
       "WA on secret/03-jat3, expected AC or RTE (the defaults of run_time_error); only AC and WA, "
       "expected RTE on one at least (the defaults of run_time_error)"},
      {"rejected/wrong", "WA on jat3, as expected"},
      {"rejected/accepted",
       "AC on every test, expected RTE, TLE or WA on one at least (the defaults of rejected)"},
      {"brute_force/crash", "RTE on jat3, as expected"},
      {"run_time_error/hog", "RTE on jat3, as expected"},  // past --memory-limit
      {"brute_force/wrong",
       "WA on secret/03-jat3, expected AC, RTE or TLE (the defaults of brute_force); only AC and "
       "WA, expected RTE or TLE on one at least (the defaults of brute_force)"},
  };
  for (const auto& c : kCases) solutions.program(std::string("jat/") + c.path);
  Judge judge;
  judge.args = {"--solutions", solutions.path(), "--time-resolution", "0.1", "--memory-limit",
                "jat=64"};
  harness::Outcome outcome = judge.run();
  EXPECT_EQ(outcome.exit_code, 1) << outcome.out;
  for (const auto& c : kCases) {
    std::string start = std::string("jat ") + c.path + " (an executable): ";
    std::string found = line_starting(outcome.out, start);
    EXPECT_EQ(found.substr(0, found.find('\n')), start + c.line) << outcome.out;
  }
  expect_nothing_left(judge);
}

// A submissions.yaml with globs over solutions and tests, with a sample that runs first.
TEST(Judge, SubmissionsYaml) {
  Solutions solutions;
  solutions.program("jat/accepted/accepted");
  solutions.program("jat/wrong_answer/wrong");
  solutions.program("jat/wrong_answer/late");  // right everywhere
  solutions.program("jat/time_limit_exceeded/crash");
  solutions.file("jat/submissions.yaml",
                 "wrong_answer/wrong:\n"
                 "  sample:\n"
                 "    permitted: [AC]\n"
                 "time_limit_exceeded:\n"
                 "  permitted: [AC, TLE, RTE]\n"
                 "  required: [TLE, RTE]\n"
                 "wrong_answer/l*:\n"
                 "  use_for_time_limit: false\n"
                 "  secret/*-jat4:\n"
                 "    required: [WA]\n");
  Judge judge;
  judge.args = {"--solutions", solutions.path(), "--time-resolution", "0.1", "--sample", "jat=3"};
  harness::Outcome outcome = judge.run();
  EXPECT_EQ(outcome.exit_code, 1) << outcome.out;
  const struct {
    const char* path;
    const char* line;
  } kCases[] = {
      {"wrong_answer/wrong",
       "WA on sample/03-jat3, expected AC (submissions.yaml line 1 (wrong_answer/wrong) on "
       "sample)"},
      {"wrong_answer/late",
       "AC on every test, expected WA on one at least (the defaults of wrong_answer); AC on every "
       "test of secret/*-jat4, expected WA on one at least (submissions.yaml line 7 "
       "(wrong_answer/l*) on secret/*-jat4)"},
      {"time_limit_exceeded/crash", "RTE on jat3, as expected"},
  };
  for (const auto& c : kCases) {
    std::string start = std::string("jat ") + c.path + " (an executable): ";
    std::string found = line_starting(outcome.out, start);
    EXPECT_EQ(found.substr(0, found.find('\n')), start + c.line) << outcome.out;
  }
  // The sample runs first: it is the first column.
  EXPECT_TRUE(std::regex_search(outcome.out, std::regex("\nsolution +jat3 +jat1 ")))
      << outcome.out;
}

// The limit, derived or given, and the solutions that contradict it.
TEST(Judge, TimeLimit) {
  harness::TempDir programs;
  for (const char* name : {"accepted", "spin-300", "spin-600", "sleep-3000", "spincrash-50"}) {
    fs::create_symlink(JUDGE_SOLUTION, programs.file(name));
  }
  auto named = [&](const char* verdict, const char* name) {
    return std::string("--solution=jat/") + verdict + "=" + programs.file(name);
  };
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> lines;  // regular expressions for whole lines
  } kCases[] = {
      {{named("accepted", "accepted"), named("accepted", "spin-300"), "--time-resolution", "0.1"},
       0,
       {"jat: time limit 0\\.[6-9] s: slowest accepted 0\\.[23]\\d* s \\(accepted/spin-300 on "
        "jat3\\) × 2\\.0 = 0\\.[5-9]\\d* s, rounded up to 0\\.[6-9] s; no solution must be too "
        "slow"}},
      // Wide margins keep the wall limits (11 s, 5 s) far from runs of 0.6 s and 0.3 s on a
      // machine so busy that they take seconds.
      {{named("accepted", "spin-300"), named("time_limit_exceeded", "spin-600"),
        "--time-resolution", "0.5", "--time-multipliers", "AC=2,TLE=10"},
       1,
       {"jat: time limit 1 s: .*; fastest too-slow 0\\.[56]\\d* s .* < 10 s",
        "jat: time_limit_exceeded/spin-600 must be too slow, but its slowest run 0\\.[56]\\d* s "
        "\\(time_limit_exceeded/spin-600 on jat3\\) is under 10 s = 1 s × 10\\.0; no limit meets "
        "both it and the slowest run of the lower bound 0\\.[23]\\d* s \\(accepted/spin-300 on "
        "jat3\\) × 2\\.0 = 0\\.[4-7]\\d* s"}},
      {{named("accepted", "spin-300"), "--time-limit", "jat=0.8", "--time-multipliers",
        "AC=3,TLE=5"},
       1,
       {"jat: time limit 0\\.8 s, as given: slowest accepted .* × 3\\.0 = 0\\.[89]\\d* s > 0\\.8 "
        "s.*",
        "jat: accepted/spin-300 is too slow for the limit: its run 0\\.[23]\\d* s "
        "\\(accepted/spin-300 on jat3\\) × 3\\.0 = 0\\.[89]\\d* s is over the limit of 0\\.8 s"}},
      {{named("accepted", "spin-300"), "--time-multipliers", "AC=1.5,TLE=1.2",
        "--time-resolution", "0.1"},  // the lower bound runs under --timeout, 60 s
       0,
       {"jat: time limit 0\\.5 s: slowest accepted .* × 1\\.5 = 0\\.4\\d* s, rounded up to "
        "0\\.5 s.*"}},
      // --timeout is the wall limit of the runs that set the lower bound.
      {{named("accepted", "accepted"), named("accepted", "sleep-3000"), "--timeout", "1"},
       1,
       {"jat accepted/sleep-3000 \\(an executable\\): TLE on secret/03-jat3, expected AC \\(the "
        "defaults of accepted\\)",
        "  ended at the wall limit of 1 s, 1\\.?\\d* s counted",
        "jat: no time limit: a run that sets its lower bound did not finish within --timeout",
        "jat: accepted/sleep-3000 did not finish within --timeout \\(1 s\\) on jat3, so no limit "
        "is derived from it"}},
      // The one accepted solution, which gives the answers, crashes: with no limit known, its
      // runs are not too slow, and no line claims a limit.
      {{named("accepted", "spincrash-50"), "--time-resolution", "0.1"},
       1,
       {"accepted/spincrash-50 +AC:\\S+ +AC:\\S+ +RTE:\\S+( +AC:\\S+)+",
        "jat accepted/spincrash-50 \\(an executable\\): RTE on secret/03-jat3, expected AC "
        "\\(the defaults of accepted\\)",
        "  killed by signal 6 \\(Aborted\\)", "1 solution, 0 as expected"}},
      {{"--answers", "jat=" + programs.file("accepted"), named("time_limit_exceeded", "spin-600")},
       1,
       {"jat: no solution that built sets the lower bound of the limit \\(an accepted one "
        "does\\), and no --time-limit gives one"}},
  };
  // The cases run side by side: their times are CPU times, which the others do not change.
  std::vector<harness::Outcome> outcomes(std::size(kCases));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(kCases); ++i) {
    threads.emplace_back([&, i] {
      Judge judge;
      judge.args = kCases[i].args;
      outcomes[i] = judge.run();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const harness::Outcome& outcome = outcomes[i];
    EXPECT_EQ(outcome.exit_code, kCases[i].exit_code) << outcome.out;
    for (const std::string& line : kCases[i].lines) {
      EXPECT_TRUE(std::regex_search(outcome.out, std::regex("(^|\n)" + line + "\n")))
          << line << "\n"
          << outcome.out;
    }
    EXPECT_EQ(outcome.out.find("limit of 0 s"), std::string::npos) << outcome.out;
  }
}

// A failure on testset's side is testset's own: an output file past RLIMIT_FSIZE or on a full
// disk, a comparison whose output or answer cannot be read, a folder for the run that cannot be
// made. It is named with the system's reason, meets no expectation, not even a crash's or a wrong
// answer's, and ends judge with 1; with 2 where no run could be kept at all.
TEST(Judge, TestsetsOwnFailuresMeetNoExpectation) {
  harness::TempDir set;  // written beforehand: the set itself is past the file limit
  ASSERT_EQ(harness::run(TESTSET, harness::Run::in(set.path(), {"write"})).exit_code, 0);
  // 1 MB of output on jat3 (442 bytes in the LF form), or on every test.
  const std::string kBigOnJat3 =
      "if [ \"$(wc -c)\" = 442 ]; then yes 1 | head -c 1000000; else exec " +
      std::string(JUDGE_SOLUTION) + "; fi\n";
  enum class Solved { kOutputBigOnJat3, kAnswersBig, kCrashAndWrong };
  const std::string kCrash =
      "jat run_time_error/crash (an executable): testset failed on jat1, "
      "which meets no expectation\n  testset's own failure: ";
  const std::string kWrong =
      "jat wrong_answer/wrong (an executable): testset failed on jat1, "
      "which meets no expectation\n  testset's own failure: ";
  const struct {
    const char* what;
    Solved solved;
    uint64_t file_blocks;  // ulimit -f, 100 KiB in 512-byte blocks, 200 KiB in 1024-byte ones
    const char* faults;    // of the seam
    int exit_code;
    std::vector<std::string> lines;
    const char* solution;  // whose row shows JE in the column of the test
    size_t test;           // counted from 1, as the columns after the name are
    const char* cell;      // a regular expression
  } kCases[] = {
      {"an output past the file limit",
       Solved::kOutputBigOnJat3,
       200,
       "",
       1,
       {"jat run_time_error/big (an executable): testset failed on jat3, which meets no "
        "expectation\n  testset's own failure: cannot keep its output: File too large",
        "jat accepted/accepted (an executable): AC, slowest ", "2 solutions, 1 as expected"},
       "run_time_error/big",
       3,
       "JE:\\d+\\.\\d{3}s"},
      {"the answers past the file limit",
       Solved::kAnswersBig,
       200,
       "",
       2,
       {"jat: no answers: accepted/accepted, which gives them, failed on jat1: testset's own "
        "failure: cannot keep its output: File too large"},
       nullptr,
       0,
       nullptr},
      {"an output on a full disk",
       Solved::kCrashAndWrong,
       0,
       "write:o*:*:ENOSPC",
       1,
       {kCrash + "cannot keep its output: No space left on device",
        kWrong + "cannot keep its output: No space left on device", "3 solutions, 1 as expected"},
       "wrong_answer/wrong",
       3,
       "JE:\\d+\\.\\d{3}s"},
      {"an output that cannot be read back",
       Solved::kCrashAndWrong,
       0,
       "read:o*:*:EIO",
       1,
       {kCrash + "cannot compare its output with the answer: cannot read the output: "
                 "Input/output error",
        kWrong + "cannot compare its output with the answer: cannot read the output: "
                 "Input/output error",
        "3 solutions, 1 as expected"},
       "wrong_answer/wrong",
       3,
       "JE:\\d+\\.\\d{3}s"},
      {"an answer that cannot be read",
       Solved::kCrashAndWrong,
       0,
       "read:jat-*:*:EIO",
       1,
       {kCrash + "cannot compare its output with the answer: cannot read the answer: "
                 "Input/output error",
        kWrong + "cannot compare its output with the answer: cannot read the answer: "
                 "Input/output error",
        "3 solutions, 1 as expected"},
       "wrong_answer/wrong",
       3,
       "JE:\\d+\\.\\d{3}s"},
      // The 11 runs of the answers come first: the 12th folder is that of the first other run,
      // which never starts and so shows a time of nothing, with its three decimals all the same.
      {"a folder of a run that cannot be made",
       Solved::kCrashAndWrong,
       0,
       "mkdir:run.*:12:EACCES",
       1,
       {kCrash + "cannot make its folder or its output: Permission denied",
        "jat wrong_answer/wrong (an executable): WA on jat3, as expected",
        "3 solutions, 2 as expected"},
       "run_time_error/crash",
       1,
       "JE:0\\.000s"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Solutions solutions;
    switch (c.solved) {
      case Solved::kOutputBigOnJat3:
        solutions.program("jat/accepted/accepted");
        solutions.script("jat/run_time_error/big", kBigOnJat3);
        break;
      case Solved::kAnswersBig:
        solutions.script("jat/accepted/accepted", "cat >/dev/null\nyes 1 | head -c 1000000\n");
        break;
      case Solved::kCrashAndWrong:
        solutions.program("jat/accepted/accepted");
        solutions.program("jat/run_time_error/crash");
        solutions.program("jat/wrong_answer/wrong");
        break;
    }
    Judge judge;
    judge.file_blocks = c.file_blocks;
    judge.faults = c.faults;
    judge.args = {set.path(), "--solutions", solutions.path(), "--time-resolution", "0.1"};
    harness::Outcome outcome = judge.run();
    EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.out;
    for (const std::string& line : c.lines) {
      EXPECT_NE(outcome.out.find(line), std::string::npos) << line << "\n" << outcome.out;
    }
    if (c.solution != nullptr) {
      std::vector<std::string> cells = cells_of(outcome.out, c.solution);
      ASSERT_GT(cells.size(), c.test) << outcome.out;
      EXPECT_TRUE(std::regex_match(cells[c.test], std::regex(c.cell))) << outcome.out;
    }
    if (c.solved == Solved::kOutputBigOnJat3) {
      std::string row = line_starting(outcome.out, "run_time_error/big ");
      EXPECT_NE(row.find("JE:"), std::string::npos) << outcome.out;
      EXPECT_EQ(row.find("RTE:"), std::string::npos) << outcome.out;
    }
    expect_nothing_left(judge);
  }
}

// Bad use: one line and exit 2, before any run.
TEST(Judge, BadUse) {
  Solutions good;
  good.program("jat/accepted/accepted");
  Solutions stray;
  stray.program("jat/accepted/accepted");
  stray.file("jat/notes.txt", "x");
  Solutions bad_yaml;
  bad_yaml.program("jat/accepted/accepted");
  bad_yaml.file("jat/submissions.yaml", "accepted:\n  permitted: [OK]\n");
  Solutions no_answers;
  no_answers.program("jat/wrong_answer/wrong");
  const struct {
    std::vector<std::string> args;
    const char* line;
  } kCases[] = {
      {{}, "testset: judge needs --solutions FOLDER or --solution TASK/VERDICT=PATH"},
      {{"--solutions", good.path(), "--solutions", good.path()},
       "testset: --solutions given twice"},
      {{"set", "--solutions", good.path(), "more", "most"},
       "testset: judge takes only one folder, not more\n"},
      {{"--solutions", good.path(), "--jobs", "0"},
       "testset: --jobs takes a whole number from 1 to 4096, not 0"},
      {{"--solutions", good.path(), "--time-multipliers", "AC=1"},
       "testset: --time-multipliers takes AC=NUMBER,TLE=NUMBER"},
      {{"--solutions", good.path(), "--timeout", "0"}, "testset: --timeout takes seconds above 0"},
      {{"--solution", "jat/partially_accepted=x"}, "testset: --solution takes TASK/VERDICT=PATH"},
      {{"--solution", "jat/accepted=/no/such/file"},
       "testset: --solution /no/such/file: no such file or folder"},
      {{"--solutions", stray.path()}, "/jat/notes.txt: no verdict folder"},
      {{"--solutions", bad_yaml.path()},
       "/jat/submissions.yaml: line 2: permitted takes the verdicts AC, WA, TLE and RTE, not OK"},
      {{"--solutions", no_answers.path()},
       "testset: jat has no accepted solution to give the answers, and no --answers "
       "jat=COMMAND"},
  };
  for (const auto& c : kCases) {
    Judge judge;
    judge.args = c.args;
    harness::Outcome outcome = judge.run();
    EXPECT_EQ(outcome.exit_code, 2) << outcome.out;
    EXPECT_NE(outcome.out.find(c.line), std::string::npos) << c.line << "\n" << outcome.out;
    expect_nothing_left(judge);
  }
}

// A set in DIR is proved first, and again at the end: a solution that changes it is caught.
TEST(Judge, TheSetProvedBeforeAndAfter) {
  harness::TempDir set;
  ASSERT_EQ(harness::run(TESTSET, harness::Run::in(set.path(), {"write"})).exit_code, 0);
  Solutions solutions;
  solutions.script("jat/accepted/tamper",
                   "cat >/dev/null\necho 1 1\n[ -w \"$JUDGE_SET/jat8.in\" ] && "
                   "printf x >> \"$JUDGE_SET/jat8.in\"\nexit 0\n");
  Judge judge;
  judge.set = set.path();
  judge.args = {set.path(), "--solutions", solutions.path(), "--time-resolution", "0.1"};
  harness::Outcome outcome = judge.run();
  EXPECT_EQ(outcome.exit_code, 1) << outcome.out;
  EXPECT_NE(outcome.out.find("\njat8.in no longer matches the manifest: a solution changed the "
                             "set\n"),
            std::string::npos)
      << outcome.out;
  // Now the set does not prove: nothing is judged.
  outcome = judge.run();
  EXPECT_EQ(outcome.exit_code, 1) << outcome.out;
  EXPECT_NE(outcome.out.find("the set does not prove: "), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find("jat accepted/tamper"), std::string::npos) << outcome.out;
  expect_nothing_left(judge);
}

// The runs read the LF form of the tests, or with --line-ends crlf the programs' own bytes.
TEST(Judge, LineEnds) {
  Solutions solutions;
  solutions.script("jat/accepted/lf-only",
                   "if od -c | grep -q '\\\\r'; then exit 3; fi\necho right\n");
  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* line;
  } kCases[] = {
      {{}, 0, "jat accepted/lf-only (an executable): AC, slowest "},
      {{"--line-ends", "crlf"}, 1,
       "jat: no answers: accepted/lf-only, which gives them, failed on jat1: exit code 3"},
  };
  for (const auto& c : kCases) {
    Judge judge;
    judge.args = {"--solutions", solutions.path(), "--time-resolution", "0.1"};
    judge.args.insert(judge.args.end(), c.args.begin(), c.args.end());
    harness::Outcome outcome = judge.run();
    EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.out;
    EXPECT_NE(outcome.out.find(c.line), std::string::npos) << outcome.out;
  }
}

// --json: an object per solution with its runs, and the summary last. The solutions are found
// by a relative path, which the runs, each in a folder of its own, still reach.
TEST(Judge, Json) {
  Solutions solutions;
  solutions.program("jat/accepted/accepted");
  solutions.program("jat/wrong_answer/wrong");
  Judge judge;
  // A relative FOLDER, from the folder judge runs in.
  judge.args = {"--solutions", fs::relative(solutions.path(), judge.temp.path()).string(),
                "--time-resolution", "0.1", "--json"};
  harness::Outcome outcome = judge.run();
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out;
  std::vector<std::string> lines = lines_of(outcome.out);
  ASSERT_EQ(lines.size(), 3u) << outcome.out;
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.starts_with("{") && line.ends_with("}")) << line;
  }
  EXPECT_TRUE(lines[0].starts_with(
      "{\"task\":\"jat\",\"solution\":\"accepted/accepted\",\"language\":\"an executable\","
      "\"verdict\":\"AC\",\"as_expected\":true,\"unmet\":[],\"runs\":[{\"test\":\"jat1\","
      "\"name\":\"secret/01-jat1\",\"verdict\":\"AC\",\"time_ms\":"))
      << lines[0];
  EXPECT_NE(lines[1].find("{\"test\":\"jat3\",\"name\":\"secret/03-jat3\",\"verdict\":\"WA\""),
            std::string::npos)
      << lines[1];
  // The slowest accepted run, which sets the limit, was measured again alone; no other was.
  size_t again = 0;
  for (size_t at = 0; (at = outcome.out.find("\"measured_again\":true", at)) != std::string::npos;
       ++at) {
    ++again;
  }
  EXPECT_EQ(again, 1u) << outcome.out;
  EXPECT_TRUE(lines[2].starts_with("{\"summary\":\"judge\",\"ok\":true,\"exit_code\":0,"
                                   "\"solutions\":2,\"as_expected\":2,"))
      << lines[2];
}

// testset's own memory stays bounded whatever a solution prints: outputs and answers go
// through files and are compared in chunks. 200 MB of output, an answer of 200 MB, and an
// address space of 192 MiB for testset, which holds neither.
TEST(Judge, BoundedMemoryWhateverASolutionPrints) {
#ifdef TESTSET_SANITIZED
  GTEST_SKIP() << "a sanitized testset takes more address space than the limit allows";
#endif
  Solutions solutions;
  const char* kBig =
      "if [ \"$(wc -c)\" = 442 ]; then yes 1 | head -c 200000000; else echo small; fi\n";
  solutions.script("jat/accepted/big", kBig);
  solutions.script("jat/wrong_answer/big-but-one",
                   "if [ \"$(wc -c)\" = 442 ]; then yes 1 | head -c 199999998; echo 2; else "
                   "echo small; fi\n");
  Judge judge;
  judge.args = {"--solutions", solutions.path(), "--answer-limit", "300", "--memory-limit",
                "jat=100", "--time-limit", "jat=20"};
  judge.limit_kib = 192 * 1024;
  harness::Outcome outcome = judge.run();
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out;
  EXPECT_NE(outcome.out.find("jat wrong_answer/big-but-one (an executable): WA on jat3, as "
                             "expected\n  token 100000000 differs: 2 where the answer has 1 "
                             "(line 100000000 of the output, line 100000000 of the answer)"),
            std::string::npos)
      << outcome.out;
  expect_nothing_left(judge);
}

// On a terminal, one progress line on standard error, replaced in place and cleared before the
// report: the runs done out of all, and the solution and test that runs.
TEST(Judge, ProgressLineOnATerminal) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "no script(1) to give judge a terminal";
  Solutions solutions;
  solutions.program("jat/accepted/accepted");
  Judge judge;
  std::string command = std::string(TESTSET) + " judge --solutions " + solutions.path() +
                        " --time-limit jat=1 --jobs 1";
  harness::Outcome outcome = harness::run(
      "/usr/bin/script", harness::Run::in(judge.temp.path(), {"-qec", command, "/dev/null"}));
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out;
  EXPECT_NE(outcome.out.find("\r\033[Kjudge: 0 of 11 runs, jat accepted/accepted on jat1\r"),
            std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("\r\033[Kjudge: 11 of 11 runs\r\033[Kjat: the answers come from "),
            std::string::npos)
      << outcome.out;
}

// Ctrl-C ends judge with 130, its runs and its private folders with it.
TEST(Judge, Interrupted) {
  Solutions solutions;
  solutions.program("jat/accepted/sleep-30000");
  Judge judge;
  judge.args = {"--solutions", solutions.path()};
  auto started = std::chrono::steady_clock::now();
  harness::Outcome outcome = judge.run(1500);
  EXPECT_EQ(outcome.exit_code, 130) << outcome.out;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  expect_nothing_left(judge);
}

}  // namespace
