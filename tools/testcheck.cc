// testcheck: checks test files of the three tasks against their exact layout and prints one
// line per file, a summary of what is in it or the first fault with its line and column.
// Standard C++ only, so that the same source builds on every system the generators run on.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/layout.h"

namespace {

using layout::Task;
using layout::Verdict;

constexpr char kUsage[] =
    "usage: testcheck [--task jat|zum|vos] FILE...\n"
    "Checks each test file against the layout of its task, taken from the name prefix\n"
    "jat, zum or vos unless --task names it. Exit 0: all good, 1: a file is bad,\n"
    "2: usage error, or a file that cannot be read or checked.\n";

int usage_error(const char* what, const char* argument) {
  std::fprintf(stderr, "testcheck: %s%s\n%s", what, argument, kUsage);
  return 2;
}

// Checks one file and prints its line; gives the exit code that the file calls for.
int check_path(const char* path, const Task* forced) {
  Task task;
  if (forced != nullptr) {
    task = *forced;
  } else if (!layout::task_of_path(path, &task)) {
    std::printf("%s: task unknown: the name does not start with jat, zum or vos; use --task\n",
                path);
    return 2;
  }
  layout::Report report;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    report.verdict = Verdict::kUnreadable;
    std::snprintf(report.text, sizeof report.text, "%s", std::strerror(errno));
  } else {
    report = layout::check_file(file, task);
    std::fclose(file);
  }
  return layout::print_report(stdout, path, report);
}

}  // namespace

#ifdef __MINGW32__
// Windows shells hand wildcards over unexpanded; the C runtime expands them when asked, so
// that "testcheck *.in" means the same as in a Unix shell.
extern "C" {
int _dowildcard = -1;
}
#endif

int main(int argc, char** argv) {
  Task forced_task;
  const Task* forced = nullptr;
  int first_file = 1;
  for (; first_file < argc && argv[first_file][0] == '-'; ++first_file) {
    const char* option = argv[first_file];
    if (std::strcmp(option, "--") == 0) {
      ++first_file;
      break;
    }
    if (std::strcmp(option, "-h") == 0 || std::strcmp(option, "--help") == 0) {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 2;
    }
    if (std::strcmp(option, "--task") != 0) return usage_error("unknown option ", option);
    if (++first_file == argc) return usage_error("--task needs jat, zum or vos", "");
    if (!layout::task_of_code(argv[first_file], &forced_task) ||
        std::strlen(argv[first_file]) != 3) {
      return usage_error("unknown task ", argv[first_file]);
    }
    forced = &forced_task;
  }
  if (first_file == argc) return usage_error("no files given", "");

  int exit_code = 0;
  for (int i = first_file; i < argc; ++i) {
    int code = check_path(argv[i], forced);
    if (code > exit_code) exit_code = code;
  }
  // The lines are the result: output that did not arrive is a failure of the whole run.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "testcheck: cannot write the report: %s\n", std::strerror(errno));
    return 2;
  }
  return exit_code;
}
