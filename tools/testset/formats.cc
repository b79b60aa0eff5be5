// The judges' layouts. Tests are numbered in test order with a prefix of two digits, so that
// a judge that takes files in lexicographic order of name takes them in test order.
#include "tools/testset/formats.h"

namespace formats {
namespace {

struct Named {
  const char* name;
  Format format;
};
constexpr Named kFormats[] = {
    {"icpc", Format::kIcpc},
    {"domjudge", Format::kDomjudge},
    {"cms", Format::kCms},
};

size_t task_test_count(const manifest::Entry& entry) {
  size_t count = 0;
  for (const manifest::Entry& other : manifest::entries()) {
    if (other.task == entry.task) ++count;
  }
  return count;
}

// 01-jat1: the place in test order, as wide as the task's count needs but never under two
// digits, and the file's own name.
std::string numbered(const manifest::Entry& entry) {
  std::string number = std::to_string(manifest::rank_in_task(entry) + 1);
  size_t width = std::to_string(task_test_count(entry)).size();
  if (width < 2) width = 2;
  while (number.size() < width) number.insert(number.begin(), '0');
  std::string name = entry.name;
  return number + "-" + name.substr(0, name.size() - 3);
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Folders and names of letters, digits, '.', '-' and '_', none of them "." or "..".
bool is_plain_relative(std::string_view path) {
  if (path.empty()) return false;
  size_t start = 0;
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

bool starts(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

bool ends(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// NAME matches PREFIX DIGITS SUFFIX.
bool numbered_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
  return starts(name, prefix) && ends(name, suffix) &&
         name.size() > prefix.size() + suffix.size() &&
         all_digits(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

}  // namespace

bool parse(std::string_view text, Format* format) {
  for (const Named& named : kFormats) {
    if (text == named.name) {
      *format = named.format;
      return true;
    }
  }
  return false;
}

const char* name(Format format) {
  for (const Named& named : kFormats) {
    if (named.format == format) return named.name;
  }
  return "";
}

std::string test_path(Format format, const manifest::Entry& entry, Role role) {
  const char* code = tasks::kTasks[entry.task].code;
  if (format == Format::kCms) {
    std::string number = std::to_string(manifest::rank_in_task(entry));
    return std::string(code) +
           (role == Role::kInput ? "/input/input" + number : "/output/output" + number) + ".txt";
  }
  const char* suffix = role == Role::kInput ? ".in" : role == Role::kAnswer ? ".ans" : ".png";
  std::string in_package = "data/secret/" + numbered(entry) + suffix;
  return format == Format::kDomjudge ? in_package : std::string(code) + "/" + in_package;
}

std::string zip_path(const tasks::Task& task) {
  return std::string(task.code) + ".zip";
}

std::string validator_dir(const tasks::Task& task) {
  return std::string(task.code) + "/input_validators/testcheck";
}

std::string description_path(Format format, const tasks::Task& task) {
  switch (format) {
    case Format::kIcpc:
      return std::string(task.code) + "/problem.yaml";
    case Format::kCms:
      return std::string(task.code) + "/task.yaml";
    case Format::kDomjudge:
      break;
  }
  return "";
}

std::string description(Format format, const tasks::Task& task, size_t test_count, bool lf) {
  std::string text =
      "# Written by testset pack, which replaces it only while it holds these bytes: edit it\n"
      "# and it is yours.\n";
  std::string code = task.code;
  if (format == Format::kIcpc) {
    // The files of --lf meet the rule of Unix line ends that legacy-icpc adds; the CR LF files
    // meet the legacy version, which states no rule of line ends.
    text += std::string("problem_format_version: ") + (lf ? "legacy-icpc" : "legacy") + "\n";
    text += "name: " + code + "\n";
  } else if (format == Format::kCms) {
    text += "name: " + code + "\ntitle: " + code + "\nn_input: " + std::to_string(test_count) +
            "\nscore_mode: max\ntoken_mode: disabled\n"
            "# Empty: the test on standard input, the answer on standard output.\n"
            "infile: \"\"\noutfile: \"\"\n";
  }
  return text;
}

std::string record_path(Format format) {
  return std::string("testset-") + name(format) + ".sha256";
}

bool is_own_path(Format format, std::string_view path) {
  if (!is_plain_relative(path)) return false;
  for (const tasks::Task& task : tasks::kTasks) {
    std::string code = task.code;
    switch (format) {
      case Format::kDomjudge:
        if (path == zip_path(task)) return true;
        break;
      case Format::kCms:
        if (path == description_path(format, task) ||
            numbered_name(path, code + "/input/input", ".txt") ||
            numbered_name(path, code + "/output/output", ".txt")) {
          return true;
        }
        break;
      case Format::kIcpc: {
        if (path == description_path(format, task)) return true;
        if (starts(path, validator_dir(task) + "/")) return true;
        std::string tests = code + "/data/secret/";
        if (!starts(path, tests)) break;
        std::string_view file = path.substr(tests.size());
        size_t dash = file.find('-');
        if (dash == std::string_view::npos || !all_digits(file.substr(0, dash))) break;
        std::string_view rest = file.substr(dash + 1);
        for (const char* suffix : {".in", ".ans", ".png"}) {
          if (numbered_name(rest, code, suffix)) return true;
        }
        break;
      }
    }
  }
  return false;
}

}  // namespace formats
