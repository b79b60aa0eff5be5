// What a solution is held to: the globs, every folder's defaults against tables of results,
// submissions.yaml merged over them and refused where it says what judge cannot read, and the
// layout of --solutions.
#include "tools/testset/solutions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

using solutions::kAccepted;
using solutions::kCrashed;
using solutions::kTooSlow;
using solutions::kWrongAnswer;
using Bound = solutions::Rule::Bound;

// Covers paths of solutions and names of tests alike, since both go through glob_matches.
TEST(Solutions, Globs) {
  struct Case {
    const char* glob;
    const char* path;
    bool matches;
  };
  // The nested braces are tried both ways: "a{b,c{d,e}}f" stands for abf, acdf and acef, so "acf",
  // with the inner choice left out, must not match.
  const Case kCases[] = {
      {"accepted", "accepted/sol.cc", true},  // a folder covers what it holds
      {"accepted/*", "accepted/sol.cc", true},
      {"*", "accepted/sol.cc", true},
      {"*.cc", "accepted/sol.cc", false},  // '*' stops at '/'
      {"accepted/*.cc", "accepted/sol.cc", true},
      {"accepted/*.cc", "accepted/sol.py", false},
      {"acc", "accepted/sol.cc", false},
      {"{accepted,wrong_answer}/*", "wrong_answer/greedy.cc", true},
      {"{accepted,wrong_answer}/*", "run_time_error/crash.cc", false},
      {"a{b,c{d,e}}f", "acef", true},
      {"a{b,c{d,e}}f", "acf", false},
      {"sample", "sample/01-jat1", true},
      {"secret/*-jat3", "secret/03-jat3", true},
      {"secret/*-jat3", "secret/03-jat33", false},
      {"secret/0*", "sample/01-jat1", false},
      {"secret/[0]*", "secret/01-jat1", false},  // brackets are plain characters
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(solutions::glob_matches(c.glob, c.path), c.matches) << c.glob << " " << c.path;
  }
}

std::vector<solutions::Result> results(std::vector<uint8_t> verdicts) {
  std::vector<solutions::Result> list;
  for (size_t i = 0; i < verdicts.size(); ++i) {
    list.push_back({"secret/0" + std::to_string(i + 1) + "-jat" + std::to_string(i + 1),
                    verdicts[i]});
  }
  return list;
}

TEST(Solutions, EachFolderByItsDefaults) {
  struct Case {
    const char* folder;
    std::vector<uint8_t> verdicts;
    // A case can break its rule in more than one way. Lines about single tests come before those
    // about a verdict that is missing, so the first line is the one about a forbidden verdict when
    // there is one.
    std::string unmet;  // the first line of what it misses; empty when it meets them
  };
  // Each folder has cases that meet its rule and, but for run_time_error's missing RTE, cases for
  // the ways to break it: a verdict it does not permit, or none of those it requires.
  const Case kCases[] = {
      {"accepted", {kAccepted, kAccepted}, ""},
      {"accepted", {kAccepted, kWrongAnswer},
       "WA on secret/02-jat2, expected AC (the defaults of accepted)"},
      {"wrong_answer", {kAccepted, kWrongAnswer}, ""},
      {"wrong_answer", {kAccepted, kAccepted},
       "AC on every test, expected WA on one at least (the defaults of wrong_answer)"},
      {"wrong_answer", {kWrongAnswer, kTooSlow},
       "TLE on secret/02-jat2, expected AC or WA (the defaults of wrong_answer)"},
      {"time_limit_exceeded", {kAccepted, kTooSlow}, ""},
      {"time_limit_exceeded", {kWrongAnswer, kTooSlow},
       "WA on secret/01-jat1, expected AC or TLE (the defaults of time_limit_exceeded)"},
      {"run_time_error", {kCrashed}, ""},
      {"run_time_error", {kCrashed, kWrongAnswer},
       "WA on secret/02-jat2, expected AC or RTE (the defaults of run_time_error)"},
      {"rejected", {kAccepted, kWrongAnswer}, ""},
      {"rejected", {kTooSlow}, ""},
      {"rejected", {kAccepted, kAccepted},
       "AC on every test, expected RTE, TLE or WA on one at least (the defaults of rejected)"},
      {"brute_force", {kAccepted, kTooSlow}, ""},
      {"brute_force", {kCrashed}, ""},
      {"brute_force", {kWrongAnswer, kTooSlow},
       "WA on secret/01-jat1, expected AC, RTE or TLE (the defaults of brute_force)"},
      {"brute_force", {kAccepted},
       "AC on every test, expected RTE or TLE on one at least (the defaults of brute_force)"},
  };
  solutions::Expectations defaults = solutions::defaults();
  for (const Case& c : kCases) {
    auto rules = solutions::rules_of(defaults, c.folder, "sol.cc");
    // The defaults are bare folder names, so a solution matches just the entry of its own folder;
    // a second rule here would mean that one folder's glob covers another.
    ASSERT_EQ(rules.size(), 1u) << c.folder;
    auto unmet = solutions::unmet(rules, results(c.verdicts));
    EXPECT_EQ(unmet.empty() ? "" : unmet.front(), c.unmet) << c.folder;
  }
  // The roles in the time limit: accepted sets the lower bound, a folder that needs TLE the
  // upper, and the others neither.
  auto bound = [&](const char* folder, Bound which) {
    // The file name is of no weight here, since the defaults go by folder alone.
    return solutions::bounds(solutions::rules_of(defaults, folder, "x"), which);
  };
  EXPECT_TRUE(bound("accepted", Bound::kLower));
  EXPECT_TRUE(bound("wrong_answer", Bound::kLower));  // permits no TLE
  EXPECT_TRUE(bound("time_limit_exceeded", Bound::kUpper));
  EXPECT_FALSE(bound("time_limit_exceeded", Bound::kLower));
  // It requires RTE or TLE, and a solution that only crashes would meet that, so being slow is not
  // certain enough for the upper bound.
  EXPECT_FALSE(bound("brute_force", Bound::kUpper));
  // It permits TLE, so nothing says that such a solution has to finish in time.
  EXPECT_FALSE(bound("rejected", Bound::kLower));
}

TEST(Solutions, SubmissionsYaml) {
  const char* kYaml =
      "# what the setter holds the solutions of jat to\n"
      "---\n"
      "wrong_answer:\n"
      "  permitted: [AC, WA, TLE]   # may be slow too\n"
      "'time_limit_exceeded/slow.cc':\n"
      "  use_for_time_limit: false\n"
      "accepted/*.py:\n"
      "  authors: a setter\n"
      "  secret/*-jat3:\n"
      "    permitted:\n"
      "      - AC\n"
      "      - TLE\n"
      "    required:\n"
      "    - TLE\n"
      "\"run_time_error/{a,b}.cc\":\n"
      "  required: [RTE, WA]\n"
      "  permitted: [AC, RTE, WA]\n";
  solutions::Expectations expectations = solutions::defaults();
  std::string error;
  ASSERT_TRUE(solutions::read_yaml(kYaml, &expectations, &error)) << error;

  // A key of a folder's own name changes only the keys it gives.
  auto wrong = solutions::rules_of(expectations, "wrong_answer", "greedy.cc");
  // Still one rule: the file's key is merged into the folder's entry and adds none beside it.
  ASSERT_EQ(wrong.size(), 1u);
  EXPECT_EQ(wrong[0].permitted, kAccepted | kWrongAnswer | kTooSlow);
  // The file does not give this key, so the default stands.
  EXPECT_EQ(wrong[0].required, kWrongAnswer);
  EXPECT_EQ(wrong[0].bound, Bound::kNone);  // it permits TLE now
  // The TLE would break the plain defaults of the folder, and the WA is what it still requires.
  EXPECT_TRUE(solutions::unmet(wrong, results({kWrongAnswer, kTooSlow})).empty());

  // use_for_time_limit: false keeps a solution out of the bounds.
  auto slow = solutions::rules_of(expectations, "time_limit_exceeded", "slow.cc");
  // The quoted path is no folder's name, so its rule stands next to the default one.
  EXPECT_EQ(slow.size(), 2u);
  // The default rule still says kUpper; the kNever of the file's rule overrules it.
  EXPECT_FALSE(solutions::bounds(slow, Bound::kUpper));
  // Another solution of the same folder keeps its role, as the glob names slow.cc alone.
  EXPECT_TRUE(solutions::bounds(solutions::rules_of(expectations, "time_limit_exceeded", "x.cc"),
                                Bound::kUpper));

  // A rule on tests adds to the folder's, which still holds on every test.
  auto python = solutions::rules_of(expectations, "accepted", "sol.py");
  ASSERT_EQ(python.size(), 3u);
  EXPECT_EQ(python[2].tests, "secret/*-jat3");
  // It follows from required being exactly TLE, with no use_for_time_limit in the file.
  EXPECT_EQ(python[2].bound, Bound::kUpper);
  // The TLE on the third test is just what the rule on tests asks for, so the one line left comes
  // from the folder's default, which permits AC alone.
  auto unmet = solutions::unmet(python, results({kAccepted, kAccepted, kTooSlow}));
  ASSERT_EQ(unmet.size(), 1u);
  EXPECT_EQ(unmet[0], "TLE on secret/03-jat3, expected AC (the defaults of accepted)");
  // Now the default is met and the other rule is not: it covers only the third test, where AC is
  // permitted but the TLE it requires is absent.
  unmet = solutions::unmet(python, results({kAccepted, kAccepted, kAccepted}));
  ASSERT_EQ(unmet.size(), 1u);
  EXPECT_EQ(unmet[0],
            "AC on every test of secret/*-jat3, expected TLE on one at least (submissions.yaml "
            "line 7 (accepted/*.py) on secret/*-jat3)");
  EXPECT_EQ(solutions::rules_of(expectations, "accepted", "sol.cc").size(), 1u);

  // b.cc is the second choice of the braces, which shows that a quoted key reaches the glob with
  // its braces whole.
  auto crash = solutions::rules_of(expectations, "run_time_error", "b.cc");
  EXPECT_EQ(crash.size(), 2u);
  // The folder's own rule still wants an RTE and permits no WA; the file's rule is met.
  EXPECT_EQ(solutions::unmet(crash, results({kWrongAnswer})).size(), 2u);
  // One RTE is enough for both rules, and both permit the AC.
  EXPECT_EQ(solutions::unmet(crash, results({kCrashed, kAccepted})).size(), 0u);
}

TEST(Solutions, YamlThatIsRefused) {
  struct Case {
    const char* text;
    // Only the beginning of the message, so that long ones can be cut short in the table.
    const char* error;
  };
  // The refusals come from different steps. A tab or a wrong indent stops the parser, "- accepted"
  // parses well as a list and is refused afterwards because the root must be a mapping, and an
  // unknown verdict or key is found when the rules are read.
  const Case kCases[] = {
      {"accepted:\n  permitted: [AC, XX]\n",
       "line 2: permitted takes the verdicts AC, WA, TLE and RTE, not XX"},
      {"accepted:\n\tpermitted: [AC]\n", "line 2: a tab in the indent, which YAML does not allow"},
      {"accepted:\n  language: cpp\n",
       "line 2: language is not read by testset judge, which takes the language from the "
       "extension and holds solutions to verdicts alone"},
      {"accepted:\n  score: 3\n", "line 2: score is not read"},
      {"accepted:\n  permitted: [AC\n", "line 2: a list in brackets not closed"},
      {"accepted: {permitted: [AC]}\n", "line 1: YAML of a kind not read here"},
      {"accepted:\n  use_for_time_limit: maybe\n",
       "line 2: use_for_time_limit takes true, false, lower or upper"},
      {"accepted:\n  permitted: [AC]\n  permitted: [WA]\n",
       "line 3: the key permitted given twice"},
      {"- accepted\n", "line 1: the file is a mapping of globs over the solutions"},
      {"accepted:\n  sample:\n    secret:\n      permitted: [AC]\n",
       "line 3: no key of a rule on tests: secret"},
      {"accepted:\n", "line 1: accepted gives no rule"},
      {"accepted:\n  permitted: [AC]\n    required: [AC]\n", "line 3: an indent where none"},
      {"accepted:\n  permitted: \"AC\n", "line 2: a quote not closed"},
      {"accepted:\n  \"permitted: [AC]\n", "line 2: no \"key: value\" here"},
  };
  for (const Case& c : kCases) {
    // Made anew for each case, since read_yaml works in place and may have changed the defaults
    // before it reaches the fault.
    solutions::Expectations expectations = solutions::defaults();
    std::string error;
    EXPECT_FALSE(solutions::read_yaml(c.text, &expectations, &error)) << c.text;
    // Compares as many characters as the table gives, so the line number at the start is always
    // checked.
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.text;
  }
}

TEST(Solutions, FoundUnderTheFolder) {
  harness::TempDir dir;
  namespace fs = std::filesystem;
  // Creates the folders above the file as well, so a path alone is enough to lay out a task and
  // its verdict folder.
  auto make = [&](const std::string& path) {
    fs::create_directories(fs::path(dir.file(path)).parent_path());
    harness::write_file(dir.file(path), "x");
  };
  make("jat/accepted/b.cc");
  make("jat/accepted/a.py");
  make("jat/wrong_answer/greedy.cc");
  make("jat/submissions.yaml");
  // Dots are passed over at each level: .git in a task, .b.cc.swp among the solutions and .hidden
  // at the top. Any of the first and last would otherwise be refused as a stray.
  make("jat/.git/config");
  make("jat/accepted/.b.cc.swp");
  // A solution made of a folder: it must be found as "several", with main.cc not listed.
  make("vos/brute_force/several/main.cc");
  make(".hidden");
  std::vector<solutions::Solution> found;
  // One entry for each task, as find writes at the task's index; vos is 2.
  std::string yaml[3];
  std::string error;
  ASSERT_TRUE(solutions::find(dir.path(), &found, yaml, &error)) << error;
  std::vector<std::string> names;
  for (const auto& solution : found) {
    names.push_back(std::to_string(solution.task) + " " + solution.verdict + "/" + solution.name);
  }
  // The files were made with b.cc before a.py, so the order here comes from the sorting in find.
  EXPECT_EQ(names, (std::vector<std::string>{"0 accepted/a.py", "0 accepted/b.cc",
                                             "0 wrong_answer/greedy.cc",
                                             "2 brute_force/several"}));
  EXPECT_EQ(yaml[0], dir.file("jat/submissions.yaml"));
  // There is no zum folder yet, so find leaves this entry untouched.
  EXPECT_EQ(yaml[1], "");

  // A stray at each level that is checked: an unknown task, a file where a verdict folder belongs,
  // a verdict folder of an unknown name, and a plain file at the top.
  const struct {
    const char* path;
    const char* error;
  } kStrays[] = {
      {"pat/accepted/a.cc", "/pat: no task of the set"},
      {"zum/accepted.cc", "/zum/accepted.cc: no verdict folder"},
      {"zum/partially_accepted/a.cc", "/zum/partially_accepted: no verdict folder"},
      {"README", "/README: no task of the set"},
  };
  for (const auto& stray : kStrays) {
    // The tree from above is still there and was accepted, so the one path added is what makes
    // find fail.
    make(stray.path);
    // find appends, and may have added solutions before it met the stray of the round before.
    found.clear();
    EXPECT_FALSE(solutions::find(dir.path(), &found, yaml, &error)) << stray.path;
    // Searched for inside the message, because the path there begins with the temporary folder.
    EXPECT_NE(error.find(stray.error), std::string::npos) << error;
    // Takes away the whole top entry of the stray, "zum" for "zum/accepted.cc", so that the next
    // round does not fail on this one. README has no '/', so find gives npos and substr keeps the
    // name whole.
    fs::remove_all(dir.file(std::string(stray.path).substr(0, std::string(stray.path).find('/'))));
  }
}

}  // namespace
