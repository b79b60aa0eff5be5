// The table of the judges' formats. Tests are numbered in test order with a prefix of two
// digits, so that a judge that takes files in lexicographic order of name takes them in test
// order; a sample keeps its number, in data/sample/ instead of data/secret/.
#include "tools/testset/formats.h"

#include "tools/testset/sha256.h"

namespace formats {
namespace {

// Makes the names and description texts of a judge's package, and recognises those names again
// later. A caller takes a Row from find or rows. Through the row's pointers test_path names a
// test's file and describe builds the description, and out_path then sets a name under the task.
// In the other direction is_own_path strips the task from a path and asks the row's own about the
// rest. Each test_path and own must therefore change together, or a name that one makes is refused
// by the other. The table is constant and no function here keeps state between calls.
constexpr char kWrittenBy[] =
    "# Written by testset pack, which replaces it only while it holds these bytes: edit it and\n"
    "# it is yours.\n";

// The licenses of the problem package format; a rights owner is needed unless the license is
// unknown or public domain, and is not given for public domain.
constexpr char kPackageLicenses[] =
    "unknown|public domain|cc0|cc by|cc by-sa|educational|permission";

bool all_digits(std::string_view text) {
  // Empty text is no number: without this, a name with nothing before its dash, such as -jat1.in,
  // would pass in package_own.
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// NAME is PREFIX DIGITS SUFFIX.
bool numbered_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
  // The size test keeps the prefix and suffix from overlapping and leaves at least one character
  // between them, so the subtraction below it cannot wrap. With prefix jat and suffix .in, jat1.in
  // has 7 characters against 6, and the 1 between them is checked.
  return name.starts_with(prefix) && name.ends_with(suffix) &&
         name.size() > prefix.size() + suffix.size() &&
         all_digits(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

// Folders and names of letters, digits, '.', '-' and '_', none of them "." or "..".
bool is_plain_relative(std::string_view path) {
  if (path.empty()) return false;
  size_t start = 0;
  // The bound is <= so that a trailing slash is seen: for "a/" the second turn starts at 2, the
  // size, finds an empty step and refuses the path. A leading or doubled slash gives an empty step
  // in the same way.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view step = path.substr(start, end - start);
    if (step.empty() || step == "." || step == "..") return false;
    for (char c : step) {
      bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '-' || c == '_';
      if (!plain) return false;
    }
    start = end + 1;
  }
  return true;
}

// 01-jat1: the place in test order, as wide as the task's count needs but never under two
// digits, and the file's own name.
std::string numbered(const manifest::Entry& entry) {
  // The rank counts from 0 and the names from 1.
  std::string number = std::to_string(manifest::rank_in_task(entry) + 1);
  // The width comes from the number of tests in the task, not from this test's own number: with
  // 120 tests the seventh is 007, with 9 tests it is 07.
  size_t width = std::to_string(manifest::test_count(entry.task)).size();
  if (width < 2) width = 2;
  while (number.size() < width) number.insert(number.begin(), '0');
  std::string name = entry.name;
  // Cuts the last three characters of the name without looking at them, so jat1.in gives jat1. An
  // entry name with an ending of another length would come out wrong.
  return number + "-" + name.substr(0, name.size() - 3);
}

// The problem package format: data/sample/ and data/secret/ with NAME.in, NAME.ans and an
// illustration NAME.png; DOMjudge takes the same names.
std::string package_test_path(const manifest::Entry& entry, Role role, bool sample) {
  const char* suffix = role == Role::kInput ? ".in" : role == Role::kAnswer ? ".ans" : ".png";
  return std::string(sample ? "data/sample/" : "data/secret/") + numbered(entry) + suffix;
}

// Recognises what package_test_path makes, the description and the validator's files. The number
// before the dash may be any digits and either folder will do, so a test that has changed its
// place or become a sample since an earlier pack is still known.
bool package_own(std::string_view code, std::string_view path) {
  if (path == "problem.yaml") return true;
  constexpr std::string_view kValidator = "input_validators/testcheck/";
  if (path.starts_with(kValidator)) {
    // Only files directly in the validator's folder count, under any name; a deeper path is
    // refused.
    return path.find('/', kValidator.size()) == std::string_view::npos;
  }
  for (std::string_view folder : {"data/secret/", "data/sample/"}) {
    if (!path.starts_with(folder)) continue;
    std::string_view file = path.substr(folder.size());
    size_t dash = file.find('-');
    // Returning at once is enough, as a path under one of the two folders cannot be under the
    // other.
    if (dash == std::string_view::npos || !all_digits(file.substr(0, dash))) return false;
    for (const char* suffix : {".in", ".ans", ".png"}) {
      // What follows the dash must be the task's code, digits and one of the suffixes: for jat,
      // 01-jat1.ans passes and 01-notes.ans does not.
      if (numbered_name(file.substr(dash + 1), code, suffix)) return true;
    }
  }
  return false;
}

// cms: input/inputK.txt and output/outputK.txt, K from 0 in test order.
std::string cms_test_path(const manifest::Entry& entry, Role role, bool) {
  // Not padded and not raised by one, unlike the package names, so K is the same number that
  // describe_cms lists for a sample. Being a sample changes no path here, hence the unnamed last
  // parameter.
  std::string number = std::to_string(manifest::rank_in_task(entry));
  if (role == Role::kInput) return "input/input" + number + ".txt";
  if (role == Role::kAnswer) return "output/output" + number + ".txt";
  // There is no place for a picture, and the cms row has pictures false.
  return "";
}

// The code is not needed: these names do not contain it, and is_own_path has already matched the
// task's folder.
bool cms_own(std::string_view, std::string_view path) {
  return path == "task.yaml" || numbered_name(path, "input/input", ".txt") ||
         numbered_name(path, "output/output", ".txt");
}

// Where problem.yaml gives a time limit: nowhere but the multipliers of legacy, from which a
// judge derives one; as time_limit; or as 2025-09 does, time_limit with the time_resolution that
// it must be a multiple of and the multipliers that the limit was derived with.
enum class TimeKey : uint8_t { kMultipliersOfLegacy, kLimit, kLimitOfItsResolution };

// The limits block of problem.yaml, with the keys given.
std::string limits(const Problem& problem, TimeKey time_key) {
  std::string text;
  if (time_key != TimeKey::kMultipliersOfLegacy && problem.time_limit_ms != 0) {
    text += "  time_limit: " + seconds(problem.time_limit_ms) + "\n";
  }
  if (time_key == TimeKey::kLimitOfItsResolution) {
    uint64_t resolution = problem.time_resolution_ms != 0 ? problem.time_resolution_ms
                                                          : kDefaultResolutionMs;
    // A time limit must be a multiple of time_resolution: where the one it was derived with is
    // not the default, that one; else one of the limit's own, which is, in any arithmetic.
    if (resolution != kDefaultResolutionMs) {
      text += "  time_resolution: " + seconds(resolution) + "\n";
    } else if (problem.time_limit_ms % kDefaultResolutionMs != 0) {
      text += "  time_resolution: " + seconds(problem.time_limit_ms) + "\n";
    }
    if ((problem.ac_to_time_limit != 0 && problem.ac_to_time_limit != kDefaultAcToTimeLimit) ||
        (problem.time_limit_to_tle != 0 && problem.time_limit_to_tle != kDefaultTimeLimitToTle)) {
      text += "  time_multipliers:\n    ac_to_time_limit: " +
              multiplier(problem.ac_to_time_limit != 0 ? problem.ac_to_time_limit
                                                       : kDefaultAcToTimeLimit) +
              "\n    time_limit_to_tle: " +
              multiplier(problem.time_limit_to_tle != 0 ? problem.time_limit_to_tle
                                                        : kDefaultTimeLimitToTle) +
              "\n";
    }
  }
  // Legacy's own defaults are 5 and 2: judge's are written whenever it judged, so that the
  // verifier derives the limit from the accepted solutions as judge did.
  if (time_key == TimeKey::kMultipliersOfLegacy && problem.ac_to_time_limit != 0) {
    text += "  time_multiplier: " + multiplier(problem.ac_to_time_limit) + "\n";
    text += "  time_safety_margin: " + multiplier(problem.time_limit_to_tle) + "\n";
  }
  if (problem.memory_mib != 0) text += "  memory: " + std::to_string(problem.memory_mib) + "\n";
  return text.empty() ? "" : "limits:\n" + text;
}

// A string in YAML's double quotes, which take any text but a control character (the command
// line refuses those): only the quote and the backslash are escaped.
std::string quoted(const std::string& text) {
  std::string written = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') written += '\\';
    written += c;
  }
  return written + "\"";
}

// license and rights_owner, as given.
std::string rights(const Problem& problem) {
  std::string text;
  if (!problem.license.empty()) text += "license: " + problem.license + "\n";
  if (!problem.rights_owner.empty()) text += "rights_owner: " + quoted(problem.rights_owner) + "\n";
  return text;
}

std::string describe_2025_09(const Problem& problem) {
  return std::string(kWrittenBy) + "problem_format_version: 2025-09\nname: " + problem.task->code +
         "\nuuid: " + uuid(*problem.task) + "\n" + rights(problem) +
         limits(problem, TimeKey::kLimitOfItsResolution);
}

// Legacy has no key for a time limit: a judge derives it from the accepted solutions.
std::string describe_legacy(const Problem& problem) {
  return std::string(kWrittenBy) + "problem_format_version: legacy\nname: " + problem.task->code +
         "\nuuid: " + uuid(*problem.task) + "\n" + rights(problem) +
         limits(problem, TimeKey::kMultipliersOfLegacy);
}

// DOMjudge reads name and limits, nothing of the version or the uuid; the license goes along
// for the package that the zip is, which DOMjudge passes over.
std::string describe_domjudge(const Problem& problem) {
  return std::string(kWrittenBy) + "name: " + problem.task->code + "\n" + rights(problem) +
         limits(problem, TimeKey::kLimit);
}

std::string describe_cms(const Problem& problem) {
  std::string code = problem.task->code;
  std::string text = std::string(kWrittenBy) + "name: " + code + "\ntitle: " + code +
                     "\nn_input: " + std::to_string(problem.tests) + "\n";
  if (problem.time_limit_ms != 0) text += "time_limit: " + seconds(problem.time_limit_ms) + "\n";
  if (problem.memory_mib != 0) {
    text += "memory_limit: " + std::to_string(problem.memory_mib) + "\n";
  }
  if (!problem.samples.empty()) {
    // A string of indices: the loader splits it at commas.
    std::string listed;
    for (size_t rank : problem.samples) {
      if (!listed.empty()) listed += ',';
      listed += std::to_string(rank);
    }
    text += "public_testcases: \"" + listed + "\"\n";
  }
  return text +
         "score_mode: max\ntoken_mode: disabled\n"
         "# Empty: the test on standard input, the answer on standard output.\n"
         "infile: \"\"\noutfile: \"\"\n";
}

constexpr Row kRows[] = {
    {
        .name = "icpc",
        .version = "2025-09",
        .zip = false,
        .line_ends = layout::LineEnds::kLf,
        .pictures = true,
        .validator = true,
        .tests_in = "data",
        .answer_files = "the .ans files",
        .description = "problem.yaml",
        .description_counts_tests = false,
        .describe = describe_2025_09,
        .test_path = package_test_path,
        .own = package_own,
        .statement = "statement",
        .solution = "submissions/accepted",
        .statement_advice = "a statement, OUT/TASK/statement/problem.en.tex (or .md, .pdf), or "
                            "--statement TASK=FILE",
        .solution_advice = "an accepted solution in OUT/TASK/submissions/accepted/",
        .statement_file = "statement/problem.en.EXT",
        .statement_kinds = "tex md pdf",
        .licenses = kPackageLicenses,
        .solution_folders =
            "accepted rejected wrong_answer time_limit_exceeded run_time_error brute_force",
        .submissions_yaml = true,
        .solutions_advice = nullptr,
        .without_time_limit =
            "the format derives it from the accepted solutions (twice the slowest, rounded up to a "
            "whole second), and BAPCtools takes 1 s",
        .without_memory_limit = "a judge's own default applies",
        .no_place_for_time_limit = nullptr,
        .without_sample = "problemtools warns \"No sample data provided\"",
        .without_license =
            "problemtools warns \"License is 'unknown'\": give one with --license NAME (and "
            "--rights-owner WHO)",
        .last_advice =
            "problemtools loads no 2025-09 package yet: for it, pack with --format-version legacy",
    },
    {
        .name = "icpc",
        .version = "legacy",
        .zip = false,
        .line_ends = layout::LineEnds::kLf,
        .pictures = true,
        .validator = true,
        .tests_in = "data",
        .answer_files = "the .ans files",
        .description = "problem.yaml",
        .description_counts_tests = false,
        .describe = describe_legacy,
        .test_path = package_test_path,
        .own = package_own,
        .statement = "problem_statement",
        .solution = "submissions/accepted",
        .statement_advice = "a statement, OUT/TASK/problem_statement/problem.en.tex (or .pdf), "
                            "or --statement TASK=FILE",
        .solution_advice = "an accepted solution in OUT/TASK/submissions/accepted/",
        .statement_file = "problem_statement/problem.en.EXT",
        .statement_kinds = "tex pdf",
        .licenses = kPackageLicenses,
        .solution_folders = "accepted wrong_answer time_limit_exceeded run_time_error",
        .submissions_yaml = false,
        .solutions_advice = nullptr,
        .without_time_limit =
            "a judge takes 5 times the slowest accepted solution's time (time_multiplier)",
        .without_memory_limit = "problemtools takes 1024 MiB",
        .no_place_for_time_limit = "the legacy version has no key for a time limit",
        .without_sample = "problemtools warns \"No sample data provided\"",
        .without_license =
            "problemtools warns \"License is 'unknown'\": give one with --license NAME (and "
            "--rights-owner WHO)",
        .last_advice =
            "BAPCtools loads only 2025-09 packages: for it, pack without --format-version",
    },
    {
        .name = "domjudge",
        .version = nullptr,
        .zip = true,
        .line_ends = layout::LineEnds::kLf,
        .pictures = true,
        .validator = false,
        .tests_in = "data",
        .answer_files = "the .ans files",
        .description = "problem.yaml",
        .description_counts_tests = false,
        .describe = describe_domjudge,
        .test_path = package_test_path,
        .own = nullptr,
        .statement = nullptr,
        .solution = nullptr,
        .statement_advice = "a statement, in the zip with --statement TASK=FILE: a zip uploaded "
                            "into a problem replaces the statement added in DOMjudge with its "
                            "own, or with none",
        .solution_advice = "the jury's solutions, in DOMjudge or in the zip",
        .statement_file = "problem.EXT",
        .statement_kinds = "pdf html txt",
        .licenses = kPackageLicenses,
        .solution_folders = "accepted wrong_answer time_limit_exceeded run_time_error",
        .submissions_yaml = false,
        .solutions_advice =
            "DOMjudge submits the zip's solutions only into a problem of a contest, for a team, "
            "with allow_submit on, and each only up to its source size limit (sourcesize_limit, "
            "256 kB by default)",
        .without_time_limit =
            "a new problem gets 10 s, and one that the zip is uploaded into keeps its own",
        .without_memory_limit = "DOMjudge's default applies (2 GiB unless changed)",
        .no_place_for_time_limit = nullptr,
        .without_sample = nullptr,
        .without_license = nullptr,
        .last_advice =
            "upload OUT/TASK.zip as a new problem, or into the problem whose external id is TASK, "
            "whose tests the zip's then replace",
    },
    {
        .name = "cms",
        .version = nullptr,
        .zip = false,
        .line_ends = layout::LineEnds::kCrLf,
        .pictures = false,
        .validator = false,
        .tests_in = "input, output",
        .answer_files = "the output files",
        .description = "task.yaml",
        .description_counts_tests = true,
        .describe = describe_cms,
        .test_path = cms_test_path,
        .own = cms_own,
        .statement = "statement|testo",
        .solution = nullptr,
        .statement_advice = "a statement, OUT/TASK/statement/statement.pdf (or --statement "
                            "TASK=FILE), or import with -S: cmsImportTask -L italy_yaml -S "
                            "OUT/TASK",
        .solution_advice = nullptr,
        .statement_file = "statement/statement.pdf",
        .statement_kinds = "pdf",
        .licenses = nullptr,
        .solution_folders = nullptr,
        .submissions_yaml = false,
        .solutions_advice = nullptr,
        .without_time_limit = "the task has no time limit",
        .without_memory_limit = "the task has no memory limit",
        .no_place_for_time_limit = nullptr,
        .without_sample = nullptr,
        .without_license = nullptr,
        .last_advice = nullptr,
    },
};

}  // namespace

std::span<const Row> rows() {
  return kRows;
}

const Row* find(std::string_view name, const char* version) {
  for (const Row& row : kRows) {
    if (name != row.name) continue;
    // Without a version the first row of that name wins. The null test on the row must come before
    // the comparison, which cannot read a null string; with it, a version given for a format that
    // has none finds no row.
    if (version == nullptr ||
        (row.version != nullptr && std::string_view(version) == row.version)) {
      return &row;
    }
  }
  return nullptr;
}

namespace {

// Whether a list of words, split at separator, holds word.
bool listed_in(std::string_view list, char separator, std::string_view word) {
  while (!list.empty()) {
    size_t end = list.find(separator);
    if (list.substr(0, end) == word) return true;
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
  }
  return false;
}

}  // namespace

bool takes_statement(const Row& row, std::string_view kind) {
  return listed_in(row.statement_kinds, ' ', kind);
}

bool takes_solutions_of(const Row& row, std::string_view verdict) {
  return row.solution_folders != nullptr && listed_in(row.solution_folders, ' ', verdict);
}

std::string statement_path(const Row& row, std::string_view kind) {
  std::string path = row.statement_file;
  size_t at = path.find("EXT");
  if (at != std::string::npos) path.replace(at, 3, kind);
  return path;
}

std::string license_fault(const Row& row, const std::string& license,
                          const std::string& rights_owner) {
  if (row.licenses == nullptr || (license.empty() && rights_owner.empty())) return "";
  if (!license.empty() && !listed_in(row.licenses, '|', license)) {
    std::string names = row.licenses;
    for (size_t at = names.find('|'); at != std::string::npos; at = names.find('|', at)) {
      names.replace(at, 1, ", ");
    }
    return full_name(row) + " takes the licenses " + names + ", not " + license;
  }
  bool owner_needed = !license.empty() && license != "unknown" && license != "public domain";
  if (owner_needed && rights_owner.empty()) {
    return "--license " + license + " needs --rights-owner WHO: " + full_name(row) +
           " asks for the owner of the rights unless the license is unknown or public domain";
  }
  if (license == "public domain" && !rights_owner.empty()) {
    return "--rights-owner is not given for public domain: " + full_name(row) +
           " asks for no owner of the rights then";
  }
  return "";
}

std::string full_name(const Row& row) {
  return row.version == nullptr ? row.name : std::string(row.name) + " " + row.version;
}

// For a zip the inner path is dropped, so every file of a task gives the same result. The form
// must stay the one that is_own_path takes apart.
std::string out_path(const Row& row, const tasks::Task& task, std::string_view path) {
  if (row.zip) return std::string(task.code) + ".zip";
  return std::string(task.code) + "/" + std::string(path);
}

// The version is left out, so icpc gives testset-icpc.sha256 for both its rows, and packing in one
// version after the other meets the same record.
std::string record_path(const Row& row) {
  return std::string("testset-") + row.name + ".sha256";
}

bool is_own_path(const Row& row, std::string_view path) {
  // Comes before any matching, so that a path with an absolute start or a ".." step is refused
  // whatever its beginning, and own need not look for one.
  if (!is_plain_relative(path)) return false;
  for (const tasks::Task& task : tasks::kTasks) {
    std::string code = task.code;
    // The zip case must leave the loop turn here, because such a row may have no own to call.
    if (row.zip) {
      if (path == code + ".zip") return true;
      continue;
    }
    // The slash belongs to the comparison, so a code that begins another code does not match the
    // other's folder. It also makes sure that the path is long enough for substr. For
    // jat/data/secret/01-jat1.in, own gets jat and data/secret/01-jat1.in.
    if (path.starts_with(code + "/") && row.own(code, path.substr(code.size() + 1))) return true;
  }
  return false;
}

bool role_of(const Row& row, std::string_view path, Role* role) {
  // The names are asked of test_path, which makes them, so that they are made in one place.
  if (row.zip) return false;
  for (const manifest::Entry& entry : manifest::entries()) {
    const tasks::Task& task = tasks::kTasks[entry.task];
    if (!path.starts_with(task.code) || path.size() <= std::string_view(task.code).size() ||
        path[std::string_view(task.code).size()] != '/') {
      continue;
    }
    for (Role each : {Role::kInput, Role::kAnswer, Role::kPicture}) {
      for (bool sample : {false, true}) {
        std::string made = row.test_path(entry, each, sample);
        if (!made.empty() && out_path(row, task, made) == path) {
          *role = each;
          return true;
        }
      }
    }
  }
  return false;
}

std::string uuid(const tasks::Task& task) {
  // The 32 digits are the 128 bits of the uuid. A change to the fixed text or to a task's code
  // gives the problem a different uuid, and a judge would see another problem.
  std::string hex = sha256::of(std::string("testbuilders/") + task.code).substr(0, 32);
  // The 13th digit holds the version.
  hex[12] = '8';
  // The variant: the two high bits of the 17th digit are 1 0.
  static constexpr char kHex[] = "0123456789abcdef";
  // Counts on lower-case digits, as the letters are measured from 'a'.
  int digit = hex[16] <= '9' ? hex[16] - '0' : hex[16] - 'a' + 10;
  // Keeps the digit's two low bits and sets the high ones, so the result is 8, 9, a or b: e is 14,
  // its low bits are 2, and with 8 that makes 10, an a.
  hex[16] = kHex[(digit & 0x3) | 0x8];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

std::string seconds(uint64_t thousandths) {
  std::string text = std::to_string(thousandths / 1000);
  uint64_t fraction = thousandths % 1000;
  if (fraction == 0) return text;
  // Adding 1000 keeps the leading zeros: 50 becomes 1050, then 050, then 05, so 50 ms reads 0.05.
  // The loop that strips zeros stops at a digit other than 0, which is there because a fraction of
  // 0 has already returned. Whole-number arithmetic leaves nothing to round.
  std::string digits = std::to_string(fraction + 1000).substr(1);
  while (digits.back() == '0') digits.pop_back();
  return text + "." + digits;
}

std::string multiplier(uint64_t thousandths) {
  return seconds(thousandths) + (thousandths % 1000 == 0 ? ".0" : "");
}

}  // namespace formats
