// The command comes first; its options and operands follow in any order, each option in the
// table with the commands that take it. Numbers are read by the shared parser's one routine.
#include "tools/testset/command_line.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "tools/options.h"
#include "tools/testset/solutions.h"

namespace command_line {

// Turns the arguments of testset into an Options, or into a text that says why they are refused.
// parse settles the command from the first argument, then lets the shared reader hand over options
// and operands one by one; the table decides whether the command has that option and whether it
// may come again, and take checks and stores its value. Whatever depends on several options
// together, such as the format with its version or a time limit with its resolution, waits until
// all arguments are read. Empty strings and zeros in Options stand for "not given", so parse needs
// an Options that holds no earlier results.
constexpr char kUsage[] =
    "usage: testset write [DIR] [--view] [--programs DIR] [--run-with COMMAND] [--json]\n"
    "       testset verify [DIR] [--programs DIR] [--run-with COMMAND] [--json]\n"
    "       testset pack icpc|domjudge|cms OUT [--answers TASK=COMMAND]...\n"
    "                    [--sample TASK=NUMBER]... [--time-limit TASK=SECONDS]...\n"
    "                    [--memory-limit TASK=MIB]... [--statement TASK=FILE]...\n"
    "                    [--license NAME] [--rights-owner WHO] [--solutions FOLDER]\n"
    "                    [--solution TASK/VERDICT=PATH]... and judge's options\n"
    "                    [--format-version 2025-09|legacy]\n"
    "                    [--line-ends lf|crlf] [--lf] [--answer-timeout SECONDS]\n"
    "                    [--answer-limit MIB] [--programs DIR] [--run-with COMMAND] [--json]\n"
    "       testset judge [DIR] --solutions FOLDER | --solution TASK/VERDICT=PATH...\n"
    "                    [--answers TASK=COMMAND]... [--sample TASK=NUMBER]...\n"
    "                    [--time-limit TASK=SECONDS]... [--memory-limit TASK=MIB]...\n"
    "                    [--time-multipliers AC=2.0,TLE=1.5] [--time-resolution SECONDS]\n"
    "                    [--timeout SECONDS] [--jobs N] [--line-ends lf|crlf]\n"
    "                    [--answer-timeout SECONDS] [--answer-limit MIB] [--programs DIR]\n"
    "                    [--run-with COMMAND] [--json]\n"
    "       testset --version | --help\n"
    "write: runs jatbuild, zumbuild and vosbuild for every test in DIR (default: the current\n"
    "folder) and proves the files of the set against the manifest built into testset.\n"
    "verify: proves the files already in DIR, writing nothing there.\n"
    "pack: writes and proves the set in a private folder, then lays it out in OUT for a judge,\n"
    "one package per task (jat, zum, vos), with the answers of COMMAND (run as sh -c COMMAND,\n"
    "a test on its standard input) when given. An option's value may follow it after '='.\n"
    "judge: runs the setter's solutions (FOLDER/TASK/VERDICT/NAME) on every test of the set\n"
    "in DIR, or of one written afresh, and checks each against what its folder expects.\n"
    "Exit status: 0 all good; 1 a file differs, is missing or is refused by the checks, or a\n"
    "solution failed; 2 it cannot run (a usage error, no program, a folder that cannot be\n"
    "written, a file in the way, another pack into OUT); 3 OUT was packed, but the report could\n"
    "not be written; 130 stopped by Ctrl-C.\n"
    "The manual page testset(1) has the whole of its rules.\n";
// Ties the text above to the task list at build time: a change of the tasks that leaves the usage
// behind stops the build here.
static_assert(tasks::names_the_tasks(kUsage, tasks::kProgramList) &&
                  tasks::names_the_tasks(kUsage, tasks::kCodeList),
              "the usage does not name the tasks of tools/tasks.h");

namespace {

// Each value is also an index into kKnown, kOptions and the table of options already seen in
// parse, so the enumerators must keep the order of the rows. A new option needs an enumerator, a
// row at the same place and a case in take.
enum Id : int {
  kJson,
  kView,
  kPrograms,
  kRunWith,
  kAnswers,
  kAnswerTimeout,
  kAnswerLimit,
  kFormatVersion,
  kLineEnds,
  kLf,
  kTimeLimit,
  kMemoryLimit,
  kSample,
  kStatement,
  kLicense,
  kRightsOwner,
  kSolutions,
  kSolution,
  kTimeMultipliers,
  kTimeResolution,
  kTimeout,
  kJobs,
};

// The commands that take an option.
constexpr uint8_t kWrite = 1;
// Each command has a bit of its own, so a row can join several with |. kPack | kJudge is 12: 12 &
// kJudge is 8 and the option is taken, 12 & kWrite is 0 and it is refused.
constexpr uint8_t kVerify = 2;
constexpr uint8_t kPack = 4;
constexpr uint8_t kJudge = 8;

// How often an option may be given: a flag any number of times, an option of one value once
// (the last would win in silence otherwise), a TASK=VALUE option once for each task.
enum class Times : uint8_t { kAny, kOnce, kOncePerTask };

// What the shared parser knows of an option, and beside it the rules that only this program has.
// The parser sees just the first field; parse applies commands and times.
struct Known {
  options::Option option;
  uint8_t commands;
  Times times;
  Id same_as;  // the option whose value this one sets: --lf is --line-ends lf
};

// The rows without a text for their value, --json, --view and --lf, are the flags. --solution
// takes a value and still has kAny, because each use adds one more solution instead of replacing
// the last. --lf is the one row whose same_as is not its own id.
constexpr Known kKnown[] = {
    {{"--json", nullptr, kJson, nullptr}, kWrite | kVerify | kPack | kJudge, Times::kAny, kJson},
    {{"--view", nullptr, kView, nullptr}, kWrite, Times::kAny, kView},
    {{"--programs", nullptr, kPrograms, "a folder"}, kWrite | kVerify | kPack | kJudge,
     Times::kOnce, kPrograms},
    {{"--run-with", nullptr, kRunWith, "a command"}, kWrite | kVerify | kPack | kJudge,
     Times::kOnce, kRunWith},
    {{"--answers", nullptr, kAnswers, "TASK=COMMAND"}, kPack | kJudge, Times::kOncePerTask,
     kAnswers},
    {{"--answer-timeout", nullptr, kAnswerTimeout, "whole seconds"}, kPack | kJudge,
     Times::kOnce, kAnswerTimeout},
    {{"--answer-limit", nullptr, kAnswerLimit, "a size in MiB"}, kPack | kJudge, Times::kOnce,
     kAnswerLimit},
    {{"--format-version", nullptr, kFormatVersion, "2025-09 or legacy"}, kPack, Times::kOnce,
     kFormatVersion},
    {{"--line-ends", nullptr, kLineEnds, "lf or crlf"}, kPack | kJudge, Times::kOnce, kLineEnds},
    {{"--lf", nullptr, kLf, nullptr}, kPack, Times::kOnce, kLineEnds},
    {{"--time-limit", nullptr, kTimeLimit, "TASK=SECONDS"}, kPack | kJudge, Times::kOncePerTask,
     kTimeLimit},
    {{"--memory-limit", nullptr, kMemoryLimit, "TASK=MIB"}, kPack | kJudge, Times::kOncePerTask,
     kMemoryLimit},
    {{"--sample", nullptr, kSample, "TASK=NUMBER"}, kPack | kJudge, Times::kOncePerTask, kSample},
    {{"--statement", nullptr, kStatement, "TASK=FILE"}, kPack, Times::kOncePerTask, kStatement},
    {{"--license", nullptr, kLicense, "a license"}, kPack, Times::kOnce, kLicense},
    {{"--rights-owner", nullptr, kRightsOwner, "a name"}, kPack, Times::kOnce, kRightsOwner},
    {{"--solutions", nullptr, kSolutions, "a folder"}, kPack | kJudge, Times::kOnce, kSolutions},
    {{"--solution", nullptr, kSolution, "TASK/VERDICT=PATH"}, kPack | kJudge, Times::kAny,
     kSolution},
    {{"--time-multipliers", nullptr, kTimeMultipliers, "AC=NUMBER,TLE=NUMBER"}, kPack | kJudge,
     Times::kOnce, kTimeMultipliers},
    {{"--time-resolution", nullptr, kTimeResolution, "seconds"}, kPack | kJudge, Times::kOnce,
     kTimeResolution},
    {{"--timeout", nullptr, kTimeout, "seconds"}, kPack | kJudge, Times::kOnce, kTimeout},
    {{"--jobs", nullptr, kJobs, "a number"}, kPack | kJudge, Times::kOnce, kJobs},
};

// An option's id is its place in the table, so that same_as finds the option it names.
constexpr bool ids_are_places() {
  for (size_t i = 0; i < std::size(kKnown); ++i) {
    // One row out of place would make parse apply another option's commands and times, since it
    // finds the row by position while take goes by the id.
    if (kKnown[i].option.id != static_cast<int>(i)) return false;
  }
  return true;
}
static_assert(ids_are_places());

// The options alone, as the parser takes them, in the order of kKnown.
constexpr auto kOptions = [] {
  // Copied out of kKnown at compile time, so both tables have the same length and order, and a
  // position in one is good for the other.
  std::array<options::Option, std::size(kKnown)> table{};
  for (size_t i = 0; i < std::size(kKnown); ++i) table[i] = kKnown[i].option;
  return table;
}();

// Returns false so that a caller can store the message and leave in one statement. What was
// already written to Options stays there, so after a failure its contents are not to be used.
bool fail(std::string* error, std::string text) {
  *error = std::move(text);
  return false;
}

// Splits a command at blanks and tabs, with no quoting: each word is an argument as it stands.
std::vector<std::string> words(std::string_view text) {
  // Runs of blanks give no empty words, and a text of blanks alone gives none at all, which take
  // refuses for --run-with. Quotes are ordinary characters: a 'b c' becomes the three words a, 'b
  // and c'.
  std::vector<std::string> found;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    // False only when blanks at the end of the text left nothing to read; at is then already at
    // the end and the loop stops.
    if (end > at) found.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return found;
}

// TASK=VALUE: the task's index and the value; false when TASK is no task's code or the value is
// empty.
bool task_value(std::string_view text, size_t* task, std::string_view* value) {
  // The first = divides the text, so the value may hold more of them: jat=X=1 ./a gives the task
  // jat and the value X=1 ./a. The value is a view into text and lives no longer than it.
  size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals + 1 == text.size()) return false;
  *task = tasks::index_of(text.substr(0, equals));
  *value = text.substr(equals + 1);
  // An unknown code gives an index outside the tasks, so callers must test the result before they
  // use *task; they do so by putting this call first in their || conditions.
  return *task < tasks::kCount;
}

// The kind of a statement file by the ending of its name (tex, pdf, ...); empty when it is none
// that --statement takes.
std::string_view statement_kind(std::string_view file) {
  // A dot before the last slash belongs to a folder: in v1.2/notes the dot is at 2 and the slash
  // at 4, so the file has no ending. Only the last ending counts, and case matters: a.TEX is not
  // tex.
  size_t dot = file.rfind('.');
  size_t slash = file.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  std::string_view ending = file.substr(dot + 1);
  for (const char* kind : formats::kStatementKinds) {
    // The view returned points into the caller's file name, which must outlive it.
    if (ending == kind) return ending;
  }
  return "";
}

// Text that goes into a description as it stands: no control character, no line end.
bool is_plain_text(std::string_view text) {
  for (char c : text) {
    // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative there,
    // below 0x20, and be refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Reads one option's value into the options.
bool take(Id id, std::string_view value, Options* options, std::string* error,
          std::string* format_version, bool* line_ends_given) {
  // A copy of the value as it was typed, for the error messages and the fields that keep it whole.
  const std::string given(value);
  size_t task = 0;
  std::string_view rest;
  uint64_t number = 0;
  // Each case checks before it stores and returns by itself. The cases with a value per task also
  // refuse a second one here, because parse counts only the kOnce options; a slot that is no
  // longer empty or zero is the sign that the task had its turn.
  switch (id) {
    case kJson:
      options->json = true;
      return true;
    case kView:
      options->view = true;
      return true;
    case kPrograms:
      if (value.empty()) return fail(error, "--programs needs a folder");
      options->where.dir = given;
      return true;
    case kRunWith:
      options->where.run_with = words(value);
      // The words are stored first and judged afterwards, since a value that is not empty may
      // still hold nothing but blanks.
      return !options->where.run_with.empty() || fail(error, "--run-with needs a command");
    case kAnswerTimeout:
      if (!options::parse_number(value, 1, 86400, &number)) {
        return fail(error, "--answer-timeout takes whole seconds from 1 to 86400, not " + given);
      }
      // Widened before the multiplication; the largest value, 86400 seconds, becomes 86400000 ms.
      options->answer_timeout_ms = static_cast<int64_t>(number) * 1000;
      return true;
    case kAnswerLimit:
      if (!options::parse_number(value, 1, kLongestAnswerLimitMib, &number)) {
        return fail(error, "--answer-limit takes whole MiB from 1 to 1048576, not " + given);
      }
      // From MiB to bytes: 16 becomes 16777216. The shift needs the 64 bits of number, as 1048576
      // MiB is 2 to the power 40.
      options->answer_limit = number << 20;
      return true;
    case kFormatVersion:
      // An empty version is no version: it would read as none given, the default.
      if (value.empty()) return fail(error, "--format-version needs 2025-09 or legacy");
      *format_version = given;
      return true;
    case kLineEnds:
      if (value != "lf" && value != "crlf") {
        return fail(error, "--line-ends takes lf or crlf, not " + given);
      }
      // The flag set beside this lets parse tell a choice from the default; without it the
      // format's own line ends would replace what was asked for.
      options->line_ends = value == "lf" ? layout::LineEnds::kLf : layout::LineEnds::kCrLf;
      *line_ends_given = true;
      return true;
    case kLf:
      options->line_ends = layout::LineEnds::kLf;
      *line_ends_given = true;
      return true;
    case kAnswers:
      if (!task_value(value, &task, &rest)) {
        return fail(error, "--answers takes TASK=COMMAND with TASK " +
                               std::string(tasks::kCodeChoice.view()) + ", not " + given);
      }
      if (!options->answers[task].empty()) {
        return fail(error, std::string("--answers given twice for ") + tasks::kTasks[task].code);
      }
      // The command is kept as one string, blanks included, unlike that of --run-with.
      options->answers[task] = rest;
      return true;
    case kTimeLimit:
      // Thousandths of a second are milliseconds, so jat=1.5 stores 1500 with no rounding. The
      // lower bound of 1 also keeps 0 free to mean that no limit was given.
      if (!task_value(value, &task, &rest) ||
          !options::parse_thousandths(rest, 1, 86400000, &number)) {
        return fail(error,
                    "--time-limit takes TASK=SECONDS, seconds above 0 and at most 86400 with at "
                    "most 3 decimals, not " +
                        given);
      }
      if (options->time_limit_ms[task] != 0) {
        return fail(error, std::string("--time-limit given twice for ") + tasks::kTasks[task].code);
      }
      options->time_limit_ms[task] = number;
      return true;
    case kMemoryLimit:
      // The lower bound of 1 keeps 0 as the mark of a task without a limit, which the test for a
      // second value relies on.
      if (!task_value(value, &task, &rest) || !options::parse_number(rest, 1, 1 << 20, &number)) {
        return fail(error,
                    "--memory-limit takes TASK=MIB, whole MiB from 1 to 1048576, not " + given);
      }
      if (options->memory_mib[task] != 0) {
        return fail(error,
                    std::string("--memory-limit given twice for ") + tasks::kTasks[task].code);
      }
      options->memory_mib[task] = number;
      return true;
    case kSolutions:
      if (value.empty()) return fail(error, "--solutions needs a folder");
      options->solutions = given;
      return true;
    case kSolution: {
      // TASK/VERDICT=PATH
      size_t slash = value.find('/');
      // The slash must come before the first =, and the path is all that follows that =, so it may
      // hold slashes and further = signs: in jat/VERDICT=a/b=c the path is a/b=c.
      size_t equals = value.find('=');
      NamedSolution named;
      if (slash != std::string_view::npos && equals != std::string_view::npos && slash < equals) {
        named.task = tasks::index_of(value.substr(0, slash));
        named.verdict = value.substr(slash + 1, equals - slash - 1);
        named.path = value.substr(equals + 1);
      }
      // A text without both separators in that order never filled named, and its empty path gets
      // it refused here.
      if (named.task >= tasks::kCount || named.path.empty() ||
          solutions::folder_of(named.verdict) == nullptr) {
        return fail(error,
                    "--solution takes TASK/VERDICT=PATH with TASK jat, zum or vos and "
                    "VERDICT " +
                        solutions::folder_names() + ", not " + given);
      }
      options->named_solutions.push_back(named);
      return true;
    }
    case kTimeMultipliers: {
      // AC=NUMBER,TLE=NUMBER, either one alone too.
      std::string_view rest_of = value;
      bool read_one = false;
      // Takes one part per turn up to the next comma: AC=2.0,TLE=1.5 stores 2000 and then 1500, in
      // thousandths. An empty value never enters the loop, so read_one stays false and it is
      // refused like a malformed one.
      while (!rest_of.empty()) {
        size_t comma = rest_of.find(',');
        std::string_view part = rest_of.substr(0, comma);
        rest_of = comma == std::string_view::npos ? "" : rest_of.substr(comma + 1);
        // Points straight at the field to fill, so the two names share one parse. A part that
        // starts with neither leaves it null, which must be tested before the parser gets it.
        uint64_t* into = part.starts_with("AC=")    ? &options->ac_to_time_limit
                         : part.starts_with("TLE=") ? &options->time_limit_to_tle
                                                    : nullptr;
        // A multiplier of 1 or less would let an accepted run reach the limit itself.
        if (into == nullptr ||
            !options::parse_thousandths(part.substr(part.find('=') + 1), 1001, 100000, into)) {
          // Resets what an earlier good part had set; otherwise AC=2.0,X=3 would pass on the
          // strength of its first half.
          read_one = false;
          break;
        }
        read_one = true;
      }
      if (!read_one) {
        return fail(error,
                    "--time-multipliers takes AC=NUMBER,TLE=NUMBER, each above 1 and at "
                    "most 100 with at most 3 decimals, not " +
                        given);
      }
      // Records that the times were chosen by hand, which parse looks at when pack has no
      // solutions to run.
      options->time_defaults = false;
      return true;
    }
    case kTimeResolution:
      // Kept in milliseconds, from 1 to 3600000, so never 0: parse later divides by it when it
      // checks the time limits.
      if (!options::parse_thousandths(value, 1, 3600000, &options->resolution_ms)) {
        return fail(error,
                    "--time-resolution takes seconds above 0 with at most 3 decimals, "
                    "not " +
                        given);
      }
      options->time_defaults = false;
      return true;
    case kTimeout:
      if (!options::parse_thousandths(value, 1, 86400000, &number)) {
        return fail(error,
                    "--timeout takes seconds above 0 and at most 86400 with at most 3 "
                    "decimals, not " +
                        given);
      }
      options->timeout_ms = static_cast<int64_t>(number);
      return true;
    case kJobs:
      if (!options::parse_number(value, 1, 4096, &number)) {
        return fail(error, "--jobs takes a whole number from 1 to 4096, not " + given);
      }
      options->jobs = static_cast<unsigned>(number);
      return true;
    case kSample: {
      // The upper bound is what makes the cast to uint32_t below lossless; a larger number is
      // refused instead of wrapping round to some other test.
      if (!task_value(value, &task, &rest) ||
          !options::parse_number(rest, 0, UINT32_MAX, &number)) {
        return fail(error, "--sample takes TASK=NUMBER, a test number of the task, not " + given);
      }
      const manifest::Entry* entry = manifest::find(task, static_cast<uint32_t>(number));
      if (entry == nullptr) {
        // Lists the tests that the task does have, so that the message alone is enough to correct
        // the number.
        std::string numbers;
        for (const manifest::Entry& each : manifest::entries()) {
          if (each.task == task)
            numbers += (numbers.empty() ? "" : ", ") + std::to_string(each.test);
        }
        return fail(error, std::string(tasks::kTasks[task].code) + " has no test " +
                               std::string(rest) + ": its tests are " + numbers);
      }
      // Compares entries, not tasks, so several samples of one task may be given and only the same
      // test a second time is refused. Two spellings of one number find the same entry.
      if (std::find(options->samples.begin(), options->samples.end(), entry) !=
          options->samples.end()) {
        return fail(error, std::string("--sample given twice for ") + entry->name);
      }
      options->samples.push_back(entry);
      return true;
    }
    case kStatement:
      // Only the kinds known to some format are sorted out here. Whether the chosen format takes
      // this one is settled in parse, because FORMAT may come after --statement.
      if (!task_value(value, &task, &rest) || statement_kind(rest).empty()) {
        return fail(error,
                    "--statement takes TASK=FILE with TASK jat, zum or vos and FILE a .tex, .md, "
                    ".pdf, .html or .txt, not " +
                        given);
      }
      if (!options->statements[task].empty()) {
        return fail(error, std::string("--statement given twice for ") + tasks::kTasks[task].code);
      }
      options->statements[task] = rest;
      return true;
    case kLicense:
    case kRightsOwner: {
      // The two options differ only in the field they fill and the name in the message, so they
      // share one check.
      std::string& into = id == kLicense ? options->license : options->rights_owner;
      const char* name = id == kLicense ? "--license" : "--rights-owner";
      if (value.empty() || !is_plain_text(value)) {
        return fail(error, std::string(name) + " takes a line of text, not " + given);
      }
      into = given;
      return true;
    }
  }
  // Every enumerator returns from its own case, so this is reached only by an id that is none of
  // them.
  return true;
}

// Pack is what remains after the other three. Help and version would be named pack as well, but
// parse returns for them before it asks.
const char* command_name(Command command) {
  return command == Command::kWrite    ? "write"
         : command == Command::kVerify ? "verify"
         : command == Command::kJudge  ? "judge"
                                       : "pack";
}

// The same order of cases as in command_name, and the same remainder: a new command must be added
// to both, or it would get the options of pack.
uint8_t command_bit(Command command) {
  return command == Command::kWrite    ? kWrite
         : command == Command::kVerify ? kVerify
         : command == Command::kJudge  ? kJudge
                                       : kPack;
}

}  // namespace

// Returns true with options filled, or false with the reason in error. The checks run in a fixed
// order, so the first fault found is the one reported.
bool parse(int argc, char** argv, Options* options, std::string* error) {
  if (argc < 2) return fail(error, "no command given");
  std::string_view first = argv[1];
  // Returns at once, so whatever follows a request for help is neither read nor refused.
  if (first == "-h" || first == "--help" || first == "help") {
    options->command = Command::kHelp;
    return true;
  }
  if (first == "--version") {
    options->command = Command::kVersion;
    return true;
  }
  if (first == "write") {
    options->command = Command::kWrite;
  } else if (first == "verify") {
    options->command = Command::kVerify;
  } else if (first == "pack") {
    options->command = Command::kPack;
  } else if (first == "judge") {
    options->command = Command::kJudge;
  } else {
    return fail(error, "unknown command " + std::string(first));
  }
  std::vector<std::string> operands;
  std::string format_version;
  bool line_ends_given = false;
  // Starts at argument 2, after the program's name and the command.
  options::Reader reader(kOptions.data(), kOptions.size(), argc, argv, 2);
  options::Item item;
  const Known* given[std::size(kKnown)] = {};  // by the option it sets, the one that set it
  while (reader.next(&item)) {
    if (item.option == nullptr) {
      operands.emplace_back(item.value);
      continue;
    }
    // The reader was given kOptions, so the distance of its pointer from the start of that table
    // is the row in kKnown.
    const Known& known = kKnown[item.option - kOptions.data()];
    if ((known.commands & command_bit(options->command)) == 0) {
      return fail(error, std::string(item.option->name) + " is no option of " +
                             command_name(options->command));
    }
    if (known.times == Times::kOnce) {
      // Looked up by same_as, so that --lf and --line-ends share one slot and either after the
      // other counts as a second time. It is a reference: the assignment further down fills the
      // slot itself.
      const Known*& before = given[known.same_as];
      if (before != nullptr) {
        // Picks whichever of the two uses is not the option's own row, so --lf is mentioned
        // whether it came first or second. With --line-ends twice, alias is that row itself and
        // the message gets no addition.
        const Known& alias = before != &kKnown[known.same_as] ? *before : known;
        return fail(error, std::string(kKnown[known.same_as].option.name) + " given twice" +
                               (&alias != &kKnown[known.same_as]
                                    ? std::string(" (") + alias.option.name + " sets it too)"
                                    : ""));
      }
      before = &known;
    }
    if (!take(static_cast<Id>(item.option->id), item.value, options, error, &format_version,
              &line_ends_given)) {
      return false;
    }
  }
  // The loop ends both at the last argument and at one the reader cannot take; only its error text
  // tells the two apart.
  if (!reader.error().empty()) return fail(error, reader.error());
  if (options->command == Command::kPack) {
    if (operands.empty()) return fail(error, "pack needs FORMAT and OUT");
    if (operands.size() > 2) {
      return fail(error, "pack takes only FORMAT and OUT, not " + operands[2]);
    }
    const std::string& name = operands[0];
    // Looks for the name alone first, so that a misspelt format is reported as such and not as a
    // version it does not have.
    if (formats::find(name, nullptr) == nullptr) {
      return fail(error, "unknown format " + name + ": icpc, domjudge or cms");
    }
    if (operands.size() == 1) return fail(error, "pack needs OUT after " + name);
    options->format =
        formats::find(name, format_version.empty() ? nullptr : format_version.c_str());
    // The second half catches a version given for a format whose row has none, even if the lookup
    // found that row.
    if (options->format == nullptr ||
        (!format_version.empty() && options->format->version == nullptr)) {
      std::string versions;
      // Gathers the versions of this format for the message. None at all means that the option
      // itself is out of place, which gets a text of its own.
      for (const formats::Row& row : formats::rows()) {
        if (name == row.name && row.version != nullptr) {
          versions += (versions.empty() ? "" : " or ") + std::string(row.version);
        }
      }
      return fail(error, versions.empty() ? name + " has no versions: --format-version is icpc's"
                                          : "--format-version of " + name + " takes " + versions +
                                                ", not " + format_version);
    }
    // Had to wait until here: the default comes from the format, which is known only after the
    // operands are read.
    if (!line_ends_given) options->line_ends = options->format->line_ends;
    for (size_t task = 0; task < tasks::kCount; ++task) {
      const std::string& file = options->statements[task];
      // A view into options->statements, still valid for the message below as nothing changes that
      // string in between.
      std::string_view kind = statement_kind(file);
      if (file.empty() || formats::takes_statement(*options->format, kind)) continue;
      // .tex, .md or .pdf
      std::string kinds;
      // Turns the format's list, parted by blanks, into words for the message: "tex md pdf" gives
      // .tex, then ", .md", then " or .pdf", as the last one ends where rest does.
      for (std::string_view rest = options->format->statement_kinds; !rest.empty();) {
        size_t end = std::min(rest.find(' '), rest.size());
        kinds += (kinds.empty()        ? "."
                  : end == rest.size() ? " or ."
                                       : ", .") +
                 std::string(rest.substr(0, end));
        // After the last kind, end + 1 is one past the size, and substr would throw; the min makes
        // rest empty instead and ends the loop.
        rest = rest.substr(std::min(end + 1, rest.size()));
      }
      return fail(error, formats::full_name(*options->format) + " takes a statement as " + kinds +
                             ", not ." + std::string(kind) + ": --statement " +
                             tasks::kTasks[task].code + "=" + file);
    }
    std::string fault =
        formats::license_fault(*options->format, options->license, options->rights_owner);
    if (!fault.empty()) return fail(error, fault);
    // The same field is the folder to make for pack and the folder of the set for the other
    // commands.
    options->dir = operands[1];
    // Orders the pointers themselves, so the order in which the --sample options were typed has no
    // effect on the result.
    std::sort(options->samples.begin(), options->samples.end());
  } else {
    if (operands.size() > 1) {
      return fail(error, std::string(command_name(options->command)) +
                             " takes only one folder, not " + operands[1]);
    }
    if (!operands.empty()) options->dir = operands[0];
    // Keeps apart a folder that was named and the default, which dir alone cannot do when someone
    // names the default folder.
    options->dir_given = !operands.empty();
  }
  // Either way of naming solutions will do; pack may go without, judge may not.
  bool solutions = !options->solutions.empty() || !options->named_solutions.empty();
  if (options->command == Command::kPack && !solutions &&
      (!options->time_defaults || options->timeout_ms != 60000 || options->jobs != 0)) {
    return fail(error,
                "--time-multipliers, --time-resolution, --timeout and --jobs are for the runs "
                "of the solutions: pack takes them with --solutions or --solution");
  }
  // A time limit must be a multiple of its resolution (2025-09 refuses a package otherwise, and
  // a limit that judge derives always is one).
  for (size_t task = 0; options->command == Command::kPack && task < tasks::kCount; ++task) {
    uint64_t limit = options->time_limit_ms[task];
    // With a resolution of 300 ms a limit of 900 passes, while 1000 leaves 100 and is refused. A
    // limit of 0 is a task for which none was given.
    if (limit == 0 || options->resolution_ms == 1000 || limit % options->resolution_ms == 0) {
      continue;
    }
    return fail(error, std::string("--time-limit ") + tasks::kTasks[task].code + "=" +
                           formats::seconds(limit) + " is no multiple of --time-resolution " +
                           formats::seconds(options->resolution_ms));
  }
  if (options->command == Command::kJudge) {
    if (!solutions) {
      return fail(error, "judge needs --solutions FOLDER or --solution TASK/VERDICT=PATH");
    }
    std::sort(options->samples.begin(), options->samples.end());
  }
  // Comes last and for every command that gets this far, as an empty argument counts as an operand
  // and would otherwise pass for a folder.
  if (options->dir.empty()) return fail(error, "an empty folder name");
  return true;
}

}  // namespace command_line
