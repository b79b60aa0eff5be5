// The options of each tool in a table for the shared parser, the texts they print, and the run
// over the files: what a file is (a folder, standard input, a file of an unknown task), its
// check and its line.
#include "front_end.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "options.h"
#include "tasks.h"
#include "version.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace front_end {
namespace {

using layout::Report;
using layout::Verdict;

struct ToolText {
  const char* name;
  const char* usage;
};

// In the order of Tool.
constexpr ToolText kTools[] = {
    {"testcheck",
     "usage: testcheck [--judge] [--lf] [--task jat|zum|vos] FILE...\n"
     "       testcheck --version | --help\n"
     "Checks each test file against the layout of its task, taken from the name prefix\n"
     "jat, zum or vos unless --task names it. A FILE of - is standard input.\n"
     "  --lf     the LF form: each CR LF a lone LF, and an LF at the end of the file\n"
     "  --judge  as a judge's input validator: the lines on standard error, and exit\n"
     "           42 when every file is good, 43 when one is bad\n"
     "Exit 0: all good, 1: a file is bad, 2: usage error, or a file that cannot be read\n"
     "or checked.\n"},
    {"testview",
     "usage: testview [--lf] [--task jat|zum|vos] [--out DIR | --out-fd N] [--plain-files]\n"
     "                FILE...\n"
     "       testview --version | --help\n"
     "Checks each test file as testcheck does, draws each good one as DIR/NAME.png and writes\n"
     "the page DIR/index.html with all of them (DIR is view unless --out names it, or the\n"
     "folder open as descriptor N, which a program that runs testview hands it).\n"
     "  --plain-files  a link, a folder, a FIFO or a device among the files is refused\n"
     "                 without being opened, so that none can make testview wait\n"
     "Exit 0: all good, 1: a file is bad, 2: usage error, or a file that cannot be read,\n"
     "checked or drawn.\n"},
};

// The texts name the tasks of the table.
constexpr bool texts_name_the_tasks() {
  for (const ToolText& text : kTools) {
    std::string_view usage = text.usage;
    if (!tasks::names_the_tasks(usage, tasks::kCodeAlternatives)) return false;
  }
  return tasks::names_the_tasks(kTools[0].usage, tasks::kCodeChoice);
}
static_assert(texts_name_the_tasks(), "a usage text does not name the tasks of tools/tasks.h");

// The line of a file whose name starts with no task's code.
constexpr char kNoTaskInName[] = "task unknown: the name does not start with jat, zum or vos";
static_assert(tasks::names_the_tasks(kNoTaskInName, tasks::kCodeChoice));

enum Id : int {
  kTaskOption,
  kLfOption,
  kJudgeOption,
  kOutOption,
  kOutFdOption,
  kPlainFilesOption,
  kVersionOption,
  kHelpOption
};

// One table per tool: testview draws and does not judge, so --judge is testcheck's and --out
// testview's alone.
constexpr options::Option kCheckOptions[] = {
    {"--task", nullptr, kTaskOption, tasks::kCodeChoice.chars},
    {"--lf", nullptr, kLfOption, nullptr},
    {"--judge", nullptr, kJudgeOption, nullptr},
    {"--version", nullptr, kVersionOption, nullptr},
    {"--help", "-h", kHelpOption, nullptr},
};
constexpr options::Option kViewOptions[] = {
    {"--task", nullptr, kTaskOption, tasks::kCodeChoice.chars},
    {"--lf", nullptr, kLfOption, nullptr},
    {"--out", "-o", kOutOption, "a folder"},
    {"--out-fd", nullptr, kOutFdOption, "a descriptor number"},
    {"--plain-files", nullptr, kPlainFilesOption, nullptr},
    {"--version", nullptr, kVersionOption, nullptr},
    {"--help", "-h", kHelpOption, nullptr},
};

const ToolText& text_of(Tool tool) {
  return kTools[static_cast<int>(tool)];
}

int usage_error(Tool tool, const char* what, const char* argument) {
  std::fprintf(stderr, "%s: %s%s\n%s", text_of(tool).name, what, argument, text_of(tool).usage);
  return 2;
}

bool is_standard_input(const char* path) {
  return std::strcmp(path, "-") == 0;
}

// Where the lines of the files go: standard output, or standard error for a judge, which
// takes a validator's output for debugging only.
std::FILE* lines_of(const Options& options) {
  return options.judge ? stderr : stdout;
}

// Prints the file's line for the report and gives the exit code it calls for: 0 good, 1 bad,
// 2 beyond the checks or unreadable.
int print_report(std::FILE* out, const char* path, const Report& report) {
  switch (report.verdict) {
    case Verdict::kGood:
      std::fprintf(out, "%s: %s\n", path, report.text);
      return 0;
    case Verdict::kBad:
      std::fprintf(out, "%s:%s\n", path, report.text);
      return 1;
    case Verdict::kUncheckable:
      std::fprintf(out, "%s:%s\n", path, report.text);
      return 2;
    case Verdict::kUnreadable:
      std::fprintf(out, "%s: cannot be read: %s\n", path, report.text);
      return 2;
  }
  return 2;
}

Report not_checked(const char* text) {
  Report report;
  report.verdict = Verdict::kUncheckable;
  std::snprintf(report.text, sizeof report.text, "%s", text);
  return report;
}

// A file that is not checked at all gets a line of its own, which says what to do where there
// is something to do; the tool's card shows the text alone.
int refuse(const Options& options, Hooks* hooks, const char* path, const char* text,
           const char* advice) {
  std::fprintf(lines_of(options), "%s: %s%s\n", path, text, advice);
  return hooks != nullptr ? hooks->checked(path, not_checked(text), 2) : 2;
}

// Standard input, read as the bytes it holds.
std::FILE* standard_input() {
#ifdef _WIN32
  // In its default text mode Windows would make each CR LF an LF.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  return stdin;
}

int check_path(const Options& options, Hooks* hooks, const char* path) {
  bool from_standard_input = is_standard_input(path);
  std::error_code ignored;
  // Where only plain files are taken, the open itself tells a folder without following a link.
  if (!from_standard_input && !options.plain_files &&
      std::filesystem::is_directory(path, ignored)) {
    return refuse(options, hooks, path, "a folder, not a test file", "");
  }
  layout::Task task = options.task;
  if (!options.task_given && !layout::task_of_path(path, &task)) {
    return refuse(options, hooks, path,
                  from_standard_input
                      ? "task unknown: standard input has no name that tells it"
                      : kNoTaskInName,
                  "; use --task");
  }
  std::string why;
  std::FILE* file = nullptr;
  if (from_standard_input) {
    file = standard_input();
  } else if (hooks != nullptr) {
    file = hooks->open(path, &why);
  } else if ((file = std::fopen(path, "rb")) == nullptr) {
    why = std::strerror(errno);
  }
  Report report;
  if (file == nullptr) {
    report.verdict = Verdict::kUnreadable;
    std::snprintf(report.text, sizeof report.text, "%s", why.c_str());
  } else {
    layout::Sink* sink = hooks != nullptr ? hooks->sink_for(path, task, file) : nullptr;
    report = layout::check_file(file, task, options.ends, sink);
    if (!from_standard_input) std::fclose(file);
  }
  int exit_code = print_report(lines_of(options), path, report);
  return hooks != nullptr ? hooks->checked(path, report, exit_code) : exit_code;
}

}  // namespace

int parse(Tool tool, int argc, char** argv, Options* options) {
  *options = Options{};
  options->tool = tool;
  options::Reader reader = tool == Tool::kCheck ? options::Reader(kCheckOptions, argc, argv)
                                                : options::Reader(kViewOptions, argc, argv);
  // The operands are moved to the front of argv, in their order, as the files to check.
  int files = 0;
  bool out_given = false;
  options::Item item;
  while (reader.next(&item)) {
    if (item.option == nullptr) {
      argv[1 + files++] = const_cast<char*>(item.value.data());
      continue;
    }
    // Every value is a whole argument or the end of one, so it ends where a C string does.
    const char* value = item.value.data();
    switch (item.option->id) {
      case kTaskOption:
        if (item.value.size() != 3 || !layout::task_of_code(value, &options->task)) {
          return usage_error(tool, "unknown task ", value);
        }
        options->task_given = true;
        break;
      case kLfOption:
        options->ends = layout::LineEnds::kLf;
        break;
      case kJudgeOption:
        options->judge = true;
        break;
      case kOutOption:
        if (item.value.empty()) return usage_error(tool, "--out needs a folder", "");
        options->out = value;
        out_given = true;
        break;
      case kOutFdOption: {
        uint64_t number = 0;
        if (!options::parse_number(item.value, 0, INT32_MAX, &number)) {
          return usage_error(tool, "--out-fd needs a descriptor number, not ", value);
        }
        options->out_fd = static_cast<int>(number);
        break;
      }
      case kPlainFilesOption:
        options->plain_files = true;
        break;
      case kVersionOption:
        std::printf("%s %s\n", text_of(tool).name, kVersion);
        return std::fflush(stdout) == 0 ? 0 : 2;
      case kHelpOption:
        std::fputs(text_of(tool).usage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
  }
  if (!reader.error().empty()) return usage_error(tool, reader.error().c_str(), "");
  if (out_given && options->out_fd >= 0) {
    return usage_error(tool, "--out and --out-fd name two folders: give one", "");
  }
  if (files == 0) return usage_error(tool, "no files given", "");
  options->files = argv + 1;
  options->file_count = files;
  // Standard input holds one file: a second - would be checked as empty.
  int from_standard_input = 0;
  for (int i = 0; i < options->file_count; ++i) {
    if (is_standard_input(options->files[i]) && ++from_standard_input > 1) {
      return usage_error(tool, "standard input (-) named more than once", "");
    }
  }
  return kGoOn;
}

int check_files(const Options& options, Hooks* hooks) {
  int exit_code = 0;
  for (int i = 0; i < options.file_count; ++i) {
    int code = check_path(options, hooks, options.files[i]);
    if (code > exit_code) exit_code = code;
  }
  return exit_code;
}

int finish(const Options& options, int files_exit_code) {
  // The lines are the result: output that did not arrive is a failure of the whole run.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write the report: %s\n", text_of(options.tool).name,
                 std::strerror(errno));
    return 2;
  }
  if (!options.judge || files_exit_code > 1) return files_exit_code;
  return files_exit_code == 0 ? 42 : 43;
}

}  // namespace front_end
