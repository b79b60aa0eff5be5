// The judges' formats, one row each in a table: where each file of a package goes, what a
// package holds beside the tests, and what pack says last of what the setter must still add.
// The names of every package are made here and nowhere else.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/layout.h"
#include "tools/testset/manifest.h"

namespace formats {

// What a file of a test is.
enum class Role : uint8_t { kInput, kAnswer, kPicture };

// What the setter gave for a task, as the description of its problem holds it.
struct Problem {
  const tasks::Task* task = nullptr;
  size_t tests = 0;
  uint64_t time_limit_ms = 0;   // 0: none given
  uint64_t memory_mib = 0;      // 0: none given
  std::vector<size_t> samples;  // the ranks in the task of its samples, rising
  std::string license;          // empty: none given
  std::string rights_owner;     // empty: none given
  // How the limit is derived from the solutions' times, as judge derived it: the resolution in
  // ms and the two multipliers in thousandths; 0: not judged, the format's own defaults hold.
  uint64_t time_resolution_ms = 0;
  uint64_t ac_to_time_limit = 0;
  uint64_t time_limit_to_tle = 0;
};

// The defaults of the rule that derives a time limit, as the judge's options count them.
inline constexpr uint64_t kDefaultResolutionMs = 1000;
inline constexpr uint64_t kDefaultAcToTimeLimit = 2000;
inline constexpr uint64_t kDefaultTimeLimitToTle = 1500;

// The kinds of statement that --statement takes, by the ending of the file's name; each row
// takes some of them.
inline constexpr const char* kStatementKinds[] = {"tex", "md", "pdf", "html", "txt"};

// What pack found of the setter's own parts of a package, for the last lines.
struct Found {
  bool statement = false;
  bool solution = false;
};

// One judge's format, or one version of it.
struct Row {
  const char* name;     // as the command line names the format: icpc
  const char* version;  // as --format-version names it; null where the format has one
  bool zip;             // each package is OUT/TASK.zip with its files at the root; else OUT/TASK/
  layout::LineEnds line_ends;     // the form of the tests unless --line-ends says otherwise
  bool pictures;                  // testview's picture of each test beside it
  bool validator;                 // input_validators/testcheck/, the input validator
  const char* tests_in;           // where the tests are within the package, for the reports
  const char* answer_files;       // what a judge calls the answers: "the .ans files"
  const char* description;        // the description file within the package
  bool description_counts_tests;  // it says how many tests there are: one of the setter's must too
  // The text of the description: the keys that this format or version reads, no others.
  std::string (*describe)(const Problem& problem);
  // The path of a test's file within the package.
  std::string (*test_path)(const manifest::Entry& entry, Role role, bool sample);
  // True when a path within the package is one that pack makes for the task code.
  bool (*own)(std::string_view code, std::string_view path);
  // The setter's parts that a judge needs, looked for in a folder package: a statement where
  // statement names (a folder or file within the package; null: not looked for), and an
  // accepted solution where solution names.
  const char* statement;
  const char* solution;
  // The last lines for what is missing, with TASK for the package: the statement, the solution.
  const char* statement_advice;
  const char* solution_advice;
  // Where --statement puts the statement within the package, EXT its kind, and the kinds this
  // format reads there, ' ' between them.
  const char* statement_file;
  const char* statement_kinds;
  // The licenses that the description may name, '|' between them; null: it has no key for one.
  const char* licenses;
  // The verdict folders of submissions/ that the format runs the setter's solutions from, ' '
  // between them (null: it takes none), whether the task's submissions.yaml goes along, and a
  // line said after a pack that copied solutions, or null.
  const char* solution_folders;
  bool submissions_yaml;
  const char* solutions_advice;
  // What the judge does without a limit, and where this version has no place for one, why.
  const char* without_time_limit;
  const char* without_memory_limit;
  const char* no_place_for_time_limit;  // null: the description holds it
  // What the verifier says of a package without a sample, and of a description that names no
  // license (pack never guesses one); null where nothing is said.
  const char* without_sample;
  const char* without_license;
  // A line said after every pack in this format: what else to know, or null.
  const char* last_advice;
};

// Every row, icpc's default version first of its rows.
std::span<const Row> rows();

// The row of a format and, for a format with versions, of a version (null: its default); null
// when there is none.
const Row* find(std::string_view name, const char* version);

// Whether the row takes a statement of this kind (tex, pdf, ...).
bool takes_statement(const Row& row, std::string_view kind);

// Whether the row runs the setter's solutions of this verdict folder (accepted, rejected, ...).
bool takes_solutions_of(const Row& row, std::string_view verdict);

// The path within the package of a statement of this kind.
std::string statement_path(const Row& row, std::string_view kind);

// Why a license and rights owner (either may be empty: not given) cannot go into the row's
// description as the format's rules stand; empty when they can. A row without licenses takes
// anything, and writes none of it.
std::string license_fault(const Row& row, const std::string& license,
                          const std::string& rights_owner);

// A name of the row for the reports: icpc 2025-09, domjudge.
std::string full_name(const Row& row);

// The path relative to OUT of a file within a task's package: TASK/PATH, or TASK.zip for any
// file of a zip.
std::string out_path(const Row& row, const tasks::Task& task, std::string_view path);

// The record of what pack wrote into OUT for a format, relative to OUT: one for all versions.
std::string record_path(const Row& row);

// True when path (relative to OUT) is a name that pack makes for the row's format: only such
// names in a record are ever replaced or removed.
bool is_own_path(const Row& row, std::string_view path);

// True with role set when path (relative to OUT) is where pack puts a test's file of the
// row's format, as a sample or not.
bool role_of(const Row& row, std::string_view path, Role* role);

// The uuid of a task's problem, the same from pack to pack: the first 128 bits of the SHA-256 of
// "testbuilders/TASK", marked as a UUID of version 8 (RFC 9562, made as its maker chooses).
std::string uuid(const tasks::Task& task);

// Seconds as the descriptions write them: 2, 1.5, 0.25.
std::string seconds(uint64_t thousandths);

// A multiplier as the descriptions write it, a float always: 2.0, 1.5, 1.25.
std::string multiplier(uint64_t thousandths);

}  // namespace formats
