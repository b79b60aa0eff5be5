// The rows of the judges' formats held to the judges' own rules: where each test goes, which
// names of a record pack may ever replace or remove (the guard between an edited record and the
// setter's own files), and the keys that each description holds, for each version, against the
// keys that version knows (problemtools stops at a key it does not know).
#include "tools/testset/formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

using formats::Role;

// The name must be one that the manifest holds, since what find returns is dereferenced without a
// check. The result refers to the manifest's own entry, so its task field can index tasks::kTasks.
const manifest::Entry& entry(const char* name) {
  return *manifest::find(name);
}

// A null version picks the format's default row. The pair must exist, because formats::find
// returns null for an unknown one; the lookups that are meant to fail therefore call formats::find
// directly and not this helper.
const formats::Row& row(const char* name, const char* version = nullptr) {
  return *formats::find(name, version);
}

// Follows each path in a circle: test_path makes the name within the package, out_path puts it
// under OUT, and is_own_path must then know it again. If the last step failed for a name that the
// first two produce, pack could not replace or remove its own files on a later run.
TEST(Formats, EachTestHasItsPlaceInTestOrder) {
  struct Case {
    const formats::Row& row;
    const char* name;
    Role role;
    bool sample;
    // The number in the path is the test's rank in its task, not the number in its name: jat7.in
    // is 06. The icpc and domjudge names count from 1 with two digits, the cms names from 0
    // without padding, so the same vos5.in is 01-vos5 for domjudge and input0.txt for cms. For cms
    // the sample flag leaves no trace in the path.
    const char* path;
  } cases[] = {
      {row("icpc"), "jat1.in", Role::kInput, false, "data/secret/01-jat1.in"},
      {row("icpc"), "jat1.in", Role::kInput, true, "data/sample/01-jat1.in"},
      {row("icpc", "legacy"), "jat7.in", Role::kAnswer, false, "data/secret/06-jat7.ans"},
      {row("icpc"), "jat12.in", Role::kPicture, false, "data/secret/11-jat12.png"},
      {row("icpc"), "zum4.in", Role::kInput, false, "data/secret/01-zum4.in"},
      {row("domjudge"), "vos12.in", Role::kInput, false, "data/secret/08-vos12.in"},
      {row("domjudge"), "vos5.in", Role::kAnswer, true, "data/sample/01-vos5.ans"},
      {row("cms"), "vos5.in", Role::kInput, false, "input/input0.txt"},
      {row("cms"), "zum11.in", Role::kAnswer, true, "output/output7.txt"},
  };
  for (const Case& c : cases) {
    std::string path = c.row.test_path(entry(c.name), c.role, c.sample);
    EXPECT_EQ(path, c.path) << formats::full_name(c.row) << " " << c.name;
    const tasks::Task& task = tasks::kTasks[entry(c.name).task];
    // A name inside a zip is no path of OUT; the zip is.
    std::string in_out = formats::out_path(c.row, task, path);
    // For a folder format the path is kept behind the task's code, as in
    // jat/data/secret/01-jat1.in. For a zip format every file of the task gives the same answer,
    // as in vos.zip.
    EXPECT_EQ(in_out,
              c.row.zip ? std::string(task.code) + ".zip" : std::string(task.code) + "/" + path);
    // Holds the maker and the recogniser of names together: a change to test_path that is not
    // matched in the row's own function fails here.
    EXPECT_TRUE(formats::is_own_path(c.row, in_out)) << in_out;
  }
}

// The false rows are mostly near misses, each one step away from a name that pack makes: a wrong
// ending, an extra folder, a doubled or leading slash, a step up with "..", a test of another
// task, or a file of another format. The match must therefore cover the whole path and not just
// its beginning. The number before a test's name may have three digits, as 123-vos9.ans shows, but
// the name after it must be a test of that task.
TEST(Formats, OnlyNamesThatPackMakesAreItsOwn) {
  struct Case {
    const formats::Row& row;
    const char* path;
    bool own;
  } cases[] = {
      {row("icpc"), "jat/problem.yaml", true},
      {row("icpc", "legacy"), "jat/problem.yaml", true},
      {row("icpc"), "jat/input_validators/testcheck/layout.cc", true},
      {row("icpc"), "vos/data/secret/123-vos9.ans", true},
      {row("icpc"), "vos/data/sample/01-vos5.png", true},
      {row("icpc"), "jat/problem_statement/problem.en.tex", false},
      {row("icpc"), "jat/statement/problem.en.md", false},
      {row("icpc"), "jat/submissions/accepted/sol.cc", false},
      {row("icpc"), "jat/data/secret/99-extra.in", false},
      {row("icpc"), "zum/data/secret/01-jat1.in", false},  // another task's name
      {row("icpc"), "jat/data/secret/01-jat1.txt", false},
      {row("icpc"), "jat/data/secret/group/01-jat1.in", false},
      {row("icpc"), "jat/input_validators/testcheck/../../problem_statement/x", false},
      {row("icpc"), "jat/input_validators/testcheck/sub/x", false},
      {row("icpc"), "jat/input_validators/testcheck", false},
      {row("icpc"), "../jat/problem.yaml", false},
      {row("icpc"), "/jat/problem.yaml", false},
      {row("icpc"), "jat//problem.yaml", false},
      {row("icpc"), "jat/task.yaml", false},  // cms's, not icpc's
      {row("icpc"), "jat.zip", false},
      {row("domjudge"), "jat.zip", true},
      {row("domjudge"), "jat/problem.yaml", false},
      {row("domjudge"), "other.zip", false},
      {row("cms"), "jat/task.yaml", true},
      {row("cms"), "jat/input/input10.txt", true},
      {row("cms"), "jat/input/input.txt", false},
      {row("cms"), "jat/input/input-1.txt", false},
      {row("cms"), "jat/statement/statement.pdf", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formats::is_own_path(c.row, c.path), c.own)
        << formats::full_name(c.row) << " " << c.path;
  }
}

// The keys of a description of our own writing: KEY at the start of a line, and limits.KEY for
// the lines of the block under limits; comments and values left out.
std::set<std::string> keys_of(const std::string& text) {
  // A set, so a key written twice in a description counts once here.
  std::set<std::string> keys;
  // The chain of keys that lead to the current line, outermost first; its length is the depth of
  // the line just read.
  std::vector<std::string> above;
  // Accepts just the shape of line these descriptions use: spaces, a key of lower-case letters and
  // underscores, a colon, then anything. A list item or a continued value would not match and
  // would fail the test.
  std::regex line("^( *)([a-z_]+):.*$");
  // Walks the text line by line. It relies on every line, the last included, ending in a line
  // feed, because the next start is the place after it.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    std::string one = text.substr(start, end - start);
    start = end + 1;
    std::smatch match;
    // Empty lines and comments at the left margin are passed over before the match, since the
    // expression would reject them.
    if (one.empty() || one[0] == '#') continue;
    EXPECT_TRUE(std::regex_match(one, match, line)) << one;
    // A key indented under another is named with the keys above it: limits.time_limit.
    size_t depth = static_cast<size_t>(match[1].length()) / 2;
    // Drops the keys that are not above this line. After limits, time_multipliers and
    // ac_to_time_limit, a line "  memory: 256" has depth 1, so only limits stays and the key
    // becomes limits.memory.
    above.resize(depth);
    std::string key;
    for (const std::string& each : above) key += each + ".";
    keys.insert(key + match[2].str());
    // Each key is pushed as if it had a block under it. If it has none, the next line is no deeper
    // and its resize takes the key off again.
    above.push_back(match[2].str());
  }
  return keys;
}

// The value of a key of a description, as written.
std::string value_of(const std::string& text, const std::string& key) {
  // Tries the key at the margin, then indented by two and by four spaces, and the shallowest hit
  // wins. The line feed and exact indent in front keep time_limit from matching inside
  // ac_to_time_limit, and the ": " behind keeps memory from matching memory_limit. A key on the
  // very first line is not found, as no line feed comes before it, nor is one with nothing after
  // its colon, such as the head of a block.
  size_t at = text.find("\n" + key + ": ");
  if (at == std::string::npos) at = text.find("\n  " + key + ": ");
  if (at == std::string::npos) at = text.find("\n    " + key + ": ");
  // An empty result stands for a key that is not written, which is how the tests below state that
  // a key must be absent.
  if (at == std::string::npos) return "";
  size_t start = text.find(": ", at) + 2;
  // Quotes belong to the value as returned, so a quoted owner is compared as "Ann" with its
  // quotes.
  return text.substr(start, text.find('\n', start) - start);
}

// Each version's keys, as the format's own documentation lists them, and those that a
// description must hold.
const std::set<std::string> kLegacyKeys = {"problem_format_version",
                                           "type",
                                           "name",
                                           "uuid",
                                           "author",
                                           "source",
                                           "source_url",
                                           "license",
                                           "rights_owner",
                                           "limits",
                                           "validation",
                                           "validator_flags",
                                           "grading",
                                           "keywords",
                                           "limits.time_multiplier",
                                           "limits.time_safety_margin",
                                           "limits.memory",
                                           "limits.output",
                                           "limits.code",
                                           "limits.compilation_time",
                                           "limits.compilation_memory",
                                           "limits.validation_time",
                                           "limits.validation_memory",
                                           "limits.validation_output"};
// Nested keys are spelled with dots, in the form that keys_of builds. The test below also uses
// these sets as switches: limits.time_resolution marks the version that has the resolution and the
// two multipliers, and limits.time_multiplier marks legacy.
const std::set<std::string> k2025Keys = {"problem_format_version",
                                         "type",
                                         "version",
                                         "name",
                                         "uuid",
                                         "credits",
                                         "source",
                                         "license",
                                         "rights_owner",
                                         "embargo_until",
                                         "limits",
                                         "keywords",
                                         "languages",
                                         "allow_file_writing",
                                         "constants",
                                         "limits.time_multipliers",
                                         "limits.time_multipliers.ac_to_time_limit",
                                         "limits.time_multipliers.time_limit_to_tle",
                                         "limits.time_limit",
                                         "limits.time_resolution",
                                         "limits.memory",
                                         "limits.output",
                                         "limits.code",
                                         "limits.compilation_time",
                                         "limits.compilation_memory",
                                         "limits.validation_time",
                                         "limits.validation_memory",
                                         "limits.validation_output",
                                         "limits.validation_passes"};
// What DOMjudge reads of problem.yaml, and the license of the package that the zip is, which it
// passes over.
const std::set<std::string> kDomjudgeKeys = {"name",
                                             "license",
                                             "rights_owner",
                                             "type",
                                             "validation",
                                             "validator_flags",
                                             "limits",
                                             "limits.time_limit",
                                             "limits.memory",
                                             "limits.output",
                                             "limits.validation_passes"};
// No key here has a dot, so any indented key in a cms description would fail. The presence of
// memory_limit also tells the test below which name the memory limit goes by.
const std::set<std::string> kCmsKeys = {
    "name",         "title",  "n_input", "score_mode",       "token_mode",       "time_limit",
    "memory_limit", "infile", "outfile", "public_testcases", "primary_language", "total_value"};

// Each row describes 18 problems: three time limits, two memory limits and three ways of judging.
// Every description is checked both ways, for values that must be there and for keys that must
// not.
TEST(Formats, EachDescriptionHoldsTheKeysOfItsVersionAndNoOther) {
  struct Case {
    const formats::Row& row;
    const std::set<std::string>& known;
    // These must be present in all the combinations, even when the setter gave no limit, no
    // license and no judged rule.
    std::set<std::string> required;
  } cases[] = {
      {row("icpc"), k2025Keys, {"problem_format_version", "name", "uuid"}},
      {row("icpc", "legacy"), kLegacyKeys, {"problem_format_version", "name", "uuid"}},
      {row("domjudge"), kDomjudgeKeys, {"name"}},
      {row("cms"), kCmsKeys, {"name", "title", "n_input", "infile", "outfile"}},
  };
  for (const Case& c : cases) {
    // None given, a whole number of seconds, and a fraction that the default resolution of 1000 ms
    // does not divide.
    for (uint64_t time_limit_ms : {uint64_t{0}, uint64_t{2000}, uint64_t{1500}}) {
      for (uint64_t memory : {uint64_t{0}, uint64_t{256}}) {
        // Not judged, judged by the default rule, judged by a rule of the setter's.
        for (int judged : {0, 1, 2}) {
          formats::Problem problem;
          // When judged is 0 the three fields stay 0, which means that the format's defaults hold.
          // When it is 2, all three values differ from the defaults, so a key left out cannot go
          // unnoticed.
          if (judged > 0) {
            problem.time_resolution_ms = judged == 1 ? 1000 : 500;
            problem.ac_to_time_limit = judged == 1 ? 2000 : 3000;
            problem.time_limit_to_tle = judged == 1 ? 1500 : 1250;
          }
          problem.task = &tasks::kTasks[1];
          problem.tests = 8;
          problem.time_limit_ms = time_limit_ms;
          problem.memory_mib = memory;
          problem.samples = {0, 3};
          // The rights come along with the memory limit, which covers descriptions with and
          // without them without a further loop.
          if (memory != 0) {
            problem.license = "cc by";
            problem.rights_owner = "Ann";
          }
          std::string text = c.row.describe(problem);
          std::string trace = formats::full_name(c.row) + " " + std::to_string(time_limit_ms) +
                              " ms " + std::to_string(memory) + " MiB judged " +
                              std::to_string(judged) + "\n" + text;
          // The rule the limit was derived by: 2025-09 has its resolution and multipliers where
          // they are not the defaults, legacy the multipliers of the rule whenever judged.
          bool resolution_key = c.known.count("limits.time_resolution") > 0;
          // The order of the cases matters. A rule of the setter's own gives 0.5 whatever the
          // limit is, and 1500 ms is three steps of it. Under the default rule, or with none, 1500
          // is no multiple of 1000, so the description needs a resolution of 1.5; for 2000 ms or
          // no limit the default serves and the key stays out.
          EXPECT_EQ(value_of(text, "time_resolution"), !resolution_key         ? ""
                                                       : judged == 2           ? "0.5"
                                                       : time_limit_ms == 1500 ? "1.5"
                                                                               : "")
              << trace;
          // Only a multiplier that differs from its default is written, so judged 1, which has
          // 2000, expects nothing, while 3000 thousandths become 3.0.
          EXPECT_EQ(value_of(text, "ac_to_time_limit"), resolution_key && judged == 2 ? "3.0" : "")
              << trace;
          EXPECT_EQ(value_of(text, "time_limit_to_tle"),
                    resolution_key && judged == 2 ? "1.25" : "")
              << trace;
          bool legacy_keys = c.known.count("limits.time_multiplier") > 0;
          // Unlike 2025-09, legacy writes the multipliers of the default rule too: judged 1
          // already expects 2.0 here and 1.5 below. Only an unjudged problem leaves them out.
          EXPECT_EQ(value_of(text, "time_multiplier"), !legacy_keys || judged == 0 ? ""
                                                       : judged == 1               ? "2.0"
                                                                                   : "3.0")
              << trace;
          // The safety margin carries the value of time_limit_to_tle, so 1250 thousandths become
          // 1.25.
          EXPECT_EQ(value_of(text, "time_safety_margin"), !legacy_keys || judged == 0 ? ""
                                                          : judged == 1               ? "1.5"
                                                                                      : "1.25")
              << trace;
          // The rights where the format has a key for them.
          bool rights = memory != 0 && c.row.licenses != nullptr;
          // The license is written bare and the owner in quotes.
          EXPECT_EQ(value_of(text, "license"), rights ? "cc by" : "") << trace;
          EXPECT_EQ(value_of(text, "rights_owner"), rights ? "\"Ann\"" : "") << trace;
          std::set<std::string> keys = keys_of(text);
          // The two loops are the two directions of the check: nothing written that the version
          // does not know, and nothing missing that it must have.
          for (const std::string& key : keys) EXPECT_EQ(c.known.count(key), 1u) << key << trace;
          for (const std::string& key : c.required) EXPECT_EQ(keys.count(key), 1u) << key << trace;
          // Text files of the format: LF line ends, one at the end.
          EXPECT_EQ(text.find('\r'), std::string::npos) << trace;
          EXPECT_EQ(text.back(), '\n') << trace;
          // The limits where this version reads them, or nowhere.
          bool time_written = !value_of(text, "time_limit").empty();
          // The key appears exactly when a limit was given and the row has a place for it. A row
          // that gives a reason in no_place_for_time_limit must write no time_limit at all.
          EXPECT_EQ(time_written, time_limit_ms != 0 && c.row.no_place_for_time_limit == nullptr)
              << trace;
          if (time_written) {
            EXPECT_EQ(value_of(text, "time_limit"), time_limit_ms == 2000 ? "2" : "1.5") << trace;
          }
          std::string memory_key = c.known.count("memory_limit") > 0 ? "memory_limit" : "memory";
          // The number of MiB goes in as it is, without a unit.
          EXPECT_EQ(value_of(text, memory_key), memory != 0 ? "256" : "") << trace;
        }
      }
    }
  }
}

// Each row's statement: a kind that --statement takes, at the place and under the name that its
// judge reads, and the licenses its rules allow.
TEST(Formats, EachStatementHasItsPlaceAndEachLicenseItsRules) {
  struct Case {
    const formats::Row& row;
    const char* kind;
    const char* path;  // empty: the row does not take the kind
  } cases[] = {
      {row("icpc"), "tex", "statement/problem.en.tex"},
      {row("icpc"), "md", "statement/problem.en.md"},
      {row("icpc"), "pdf", "statement/problem.en.pdf"},
      {row("icpc"), "html", ""},
      {row("icpc", "legacy"), "tex", "problem_statement/problem.en.tex"},
      {row("icpc", "legacy"), "pdf", "problem_statement/problem.en.pdf"},
      {row("icpc", "legacy"), "md", ""},
      {row("domjudge"), "pdf", "problem.pdf"},
      {row("domjudge"), "html", "problem.html"},
      {row("domjudge"), "txt", "problem.txt"},
      {row("domjudge"), "tex", ""},
      {row("cms"), "pdf", "statement/statement.pdf"},
      {row("cms"), "txt", ""},
  };
  for (const Case& c : cases) {
    std::string trace = formats::full_name(c.row) + " " + c.kind;
    // An empty path in the table doubles as the refusal, so its first character decides what
    // takes_statement must answer.
    EXPECT_EQ(formats::takes_statement(c.row, c.kind), *c.path != '\0') << trace;
    if (*c.path != '\0') {
      EXPECT_EQ(formats::statement_path(c.row, c.kind), c.path) << trace;
    }
  }
  // Holds the rows to the shared list: a kind that a row names but kStatementKinds lacks, or holds
  // twice, fails here.
  for (const formats::Row& each : formats::rows()) {
    std::string kinds = each.statement_kinds;
    // Splits the kinds at single spaces. For "tex pdf" the first end is 3 and the next start 4;
    // the second find runs out, min makes the end 7, and start becomes 8, past the size, which
    // ends the loop.
    for (size_t start = 0; start < kinds.size();) {
      size_t end = std::min(kinds.find(' ', start), kinds.size());
      std::string kind = kinds.substr(start, end - start);
      start = end + 1;
      // The kind is a std::string, so count compares the text of each entry and not the pointers
      // in the array.
      EXPECT_EQ(std::count(std::begin(formats::kStatementKinds), std::end(formats::kStatementKinds),
                           kind),
                1)
          << formats::full_name(each) << " " << kind;
    }
  }
  // The rows below spell out the rules. No license, or unknown, needs no owner; public domain must
  // have none; the other accepted licenses need one. Names are matched with their case, so CC BY
  // is refused where cc by is taken, and a name outside the row's list is refused even with an
  // owner.
  struct Rights {
    const char* license;
    const char* owner;
    bool taken;
  } rights[] = {
      {"", "", true},
      {"unknown", "", true},
      {"cc0", "Ann", true},
      {"cc by", "Ann", true},
      {"cc by-sa", "Ann", true},
      {"educational", "Ann", true},
      {"permission", "Ann", true},
      {"public domain", "", true},
      {"", "Ann", true},
      {"cc by", "", false},
      {"cc0", "", false},
      {"public domain", "Ann", false},
      {"CC BY", "Ann", false},
      {"gpl", "Ann", false},
  };
  for (const formats::Row& each : formats::rows()) {
    for (const Rights& r : rights) {
      std::string fault = formats::license_fault(each, r.license, r.owner);
      // cms has no key for a license: nothing of it is written, so nothing is refused.
      EXPECT_EQ(fault.empty(), r.taken || each.licenses == nullptr)
          << formats::full_name(each) << " '" << r.license << "' '" << r.owner << "': " << fault;
    }
  }
}

TEST(Formats, TheVersionsAndWhatEachSaysOfItself) {
  formats::Problem problem;
  problem.task = &tasks::kTasks[0];
  problem.tests = 11;
  // The call without a version and the one that names 2025-09 must agree, which pins the default
  // row of icpc.
  EXPECT_EQ(value_of(row("icpc").describe(problem), "problem_format_version"), "2025-09");
  EXPECT_EQ(value_of(row("icpc", "2025-09").describe(problem), "problem_format_version"),
            "2025-09");
  EXPECT_EQ(value_of(row("icpc", "legacy").describe(problem), "problem_format_version"), "legacy");
  // An unknown version gives null and does not fall back to the default. The same goes for a
  // version asked of a format that has none, such as cms.
  EXPECT_EQ(formats::find("icpc", "legacy-icpc"), nullptr);
  EXPECT_EQ(formats::find("cms", "legacy"), nullptr);
  // A fractional time limit is a multiple of a resolution of its own, as 2025-09 requires.
  problem.time_limit_ms = 1500;
  std::string text = row("icpc").describe(problem);
  EXPECT_EQ(value_of(text, "time_resolution"), "1.5") << text;
  // The samples of cms, as the indices that its loader splits at commas.
  problem.samples = {0, 3};
  // The ranks go in unchanged, counted from 0 as the cms file names are, and the whole list is one
  // quoted string.
  EXPECT_EQ(value_of(row("cms").describe(problem), "public_testcases"), "\"0,3\"");
  EXPECT_EQ(value_of(row("cms").describe(problem), "n_input"), "11");
  // The uuid: the first 128 bits of sha256("testbuilders/jat"), 06429640f1530a5d007e2b6ca54d5635
  // by sha256sum, with the version 8 and the variant bits 10 set.
  EXPECT_EQ(formats::uuid(tasks::kTasks[0]), "06429640-f153-8a5d-807e-2b6ca54d5635");
  EXPECT_EQ(value_of(row("icpc", "legacy").describe(problem), "uuid"),
            "06429640-f153-8a5d-807e-2b6ca54d5635");
  // The fixed 8 is the version. The digit after the next dash can be 8, 9, a or b, the four values
  // whose top two bits are 10.
  std::regex canonical("[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (const tasks::Task& task : tasks::kTasks) {
    EXPECT_TRUE(std::regex_match(formats::uuid(task), canonical)) << formats::uuid(task);
  }
  // Covers the padding of small fractions (1 gives 0.001), the dropping of trailing zeros (250
  // gives 0.25) and whole seconds without a point. Only the first element spells out its type; the
  // rest of the list takes it from there.
  for (auto [thousandths, written] : {std::pair<uint64_t, const char*>{1, "0.001"},
                                      {250, "0.25"},
                                      {1000, "1"},
                                      {86400000, "86400"},
                                      {10500, "10.5"}}) {
    EXPECT_EQ(formats::seconds(thousandths), written);
  }
}

}  // namespace
