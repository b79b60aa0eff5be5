// Every option takes its value as the next argument or after '='; numbers are read by one
// routine that refuses anything but plain decimal digits in range.
#include "tools/testset/command_line.h"

#include <string_view>
#include <utility>

namespace command_line {

const char kUsage[] =
    "usage: testset write [DIR] [--view] [--programs DIR] [--run-with COMMAND] [--json]\n"
    "       testset verify [DIR] [--programs DIR] [--run-with COMMAND] [--json]\n"
    "       testset pack icpc|domjudge|cms OUT [--answers TASK=COMMAND]...\n"
    "                    [--answer-timeout SECONDS] [--lf] [--programs DIR] [--run-with COMMAND]\n"
    "                    [--json]\n"
    "       testset --version\n"
    "write: runs jatbuild, zumbuild and vosbuild for every test in DIR (default: the current\n"
    "folder) and proves the 27 files against the manifest built into testset.\n"
    "verify: proves the files already in DIR, writing nothing there.\n"
    "pack: writes and proves the set in a private folder, then lays it out in OUT for a judge,\n"
    "one package per task, with the answers of COMMAND (run as sh -c COMMAND, a test on its\n"
    "standard input) when given.\n"
    "Exit 0: all good; 1: a file differs, or a solution failed; 2: it cannot run.\n";

namespace {

bool fail(std::string* error, std::string text) {
  *error = std::move(text);
  return false;
}

// Seconds from 1 to a day, in decimal digits only.
bool parse_seconds(std::string_view text, int64_t* ms) {
  if (text.empty() || text.size() > 5) return false;
  int64_t seconds = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9') return false;
    seconds = seconds * 10 + (digit - '0');
  }
  if (seconds < 1 || seconds > 86400) return false;
  *ms = seconds * 1000;
  return true;
}

// Splits a command at blanks and tabs, with no quoting: each word is an argument as it stands.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> found;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    if (end > at) found.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return found;
}

struct Known {
  const char* name;
  bool takes_value;
  bool write, verify, pack;  // the commands that accept it
};

constexpr Known kOptions[] = {
    {"--json", false, true, true, true},
    {"--view", false, true, false, false},
    {"--lf", false, false, false, true},
    {"--programs", true, true, true, true},
    {"--run-with", true, true, true, true},
    {"--answers", true, false, false, true},
    {"--answer-timeout", true, false, false, true},
};

bool accepts(const Known& option, Command command) {
  return command == Command::kWrite    ? option.write
         : command == Command::kVerify ? option.verify
                                       : option.pack;
}

const char* command_name(Command command) {
  return command == Command::kWrite ? "write" : command == Command::kVerify ? "verify" : "pack";
}

bool take(const Known& option, std::string_view value, Options* options, std::string* error) {
  std::string_view name = option.name;
  if (name == "--json") {
    options->json = true;
  } else if (name == "--view") {
    options->view = true;
  } else if (name == "--lf") {
    options->lf = true;
  } else if (name == "--programs") {
    if (value.empty()) return fail(error, "--programs needs a folder");
    options->where.dir = value;
  } else if (name == "--run-with") {
    options->where.run_with = words(value);
    if (options->where.run_with.empty()) return fail(error, "--run-with needs a command");
  } else if (name == "--answer-timeout") {
    if (!parse_seconds(value, &options->answer_timeout_ms)) {
      return fail(
          error, "--answer-timeout takes whole seconds from 1 to 86400, not " + std::string(value));
    }
  } else if (name == "--answers") {
    size_t equals = value.find('=');
    std::string_view code = value.substr(0, equals);
    size_t task = 0;
    while (task < tasks::kCount && code != tasks::kTasks[task].code) ++task;
    if (equals == std::string_view::npos || task == tasks::kCount ||
        equals + 1 == value.size()) {
      return fail(error, "--answers takes TASK=COMMAND with TASK jat, zum or vos, not " +
                             std::string(value));
    }
    for (const Answers& given : options->answers) {
      if (given.task == task) return fail(error, "--answers given twice for " + std::string(code));
    }
    options->answers.push_back({task, std::string(value.substr(equals + 1))});
  }
  return true;
}

}  // namespace

bool parse(int argc, char** argv, Options* options, std::string* error) {
  if (argc < 2) return fail(error, "no command given");
  std::string_view first = argv[1];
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
  } else {
    return fail(error, "unknown command " + std::string(first));
  }
  std::vector<std::string> positional;
  bool options_end = false;
  for (int i = 2; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (options_end || arg.size() < 2 || arg.substr(0, 2) != "--") {
      positional.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    std::string_view name = arg.substr(0, arg.find('='));
    const Known* option = nullptr;
    for (const Known& known : kOptions) {
      if (name == known.name) option = &known;
    }
    if (option == nullptr) return fail(error, "unknown option " + std::string(name));
    if (!accepts(*option, options->command)) {
      return fail(error,
                  std::string(option->name) + " is no option of " + command_name(options->command));
    }
    std::string_view value;
    if (name.size() < arg.size()) {
      if (!option->takes_value) return fail(error, std::string(name) + " takes no value");
      value = arg.substr(name.size() + 1);
    } else if (option->takes_value) {
      if (++i == argc) return fail(error, std::string(name) + " needs a value");
      value = argv[i];
    }
    if (!take(*option, value, options, error)) return false;
  }
  if (options->command == Command::kPack) {
    if (positional.size() != 2) return fail(error, "pack needs FORMAT and OUT");
    options->format = positional[0];
    options->dir = positional[1];
    if (options->format != "icpc" && options->format != "domjudge" && options->format != "cms") {
      return fail(error, "unknown format " + options->format + ": icpc, domjudge or cms");
    }
  } else {
    if (positional.size() > 1) return fail(error, "only one folder, not " + positional[1]);
    if (!positional.empty()) options->dir = positional[0];
  }
  if (options->dir.empty()) return fail(error, "an empty folder name");
  return true;
}

}  // namespace command_line
