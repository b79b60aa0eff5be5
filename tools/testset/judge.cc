// The judge command in steps: the solutions found and read, each built once, the answers made,
// then the runs in the order that breaks the circle between the limit and the times: the
// solutions that give the limit its lower bound first, under a wall limit of their own, then the
// rest against the limit drawn from them. Runs go side by side, each pinned to a core of its
// own with one kept free, and the times near a bound are measured again alone.
#include "tools/testset/judge.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

#include "tools/files.h"
#include "tools/testset/answers.h"
#include "tools/testset/compare.h"
#include "tools/testset/formats.h"
#include "tools/testset/programs.h"
#include "tools/testset/proof.h"
#include "tools/testset/report.h"
#include "tools/testset/system.h"
#include "tools/testset/time_limit.h"

namespace judge {

// The private folder of one judge: builds/, inputs/, answers/, outputs/ and runs/.
struct Outcome::Work {
  files::Held temp;
  std::string name;
  std::string path;
  files::Held folder;
  files::Held builds, inputs, answers, outputs, runs;
  ~Work() {
    std::string why;
    builds = files::Held();
    inputs = files::Held();
    answers = files::Held();
    outputs = files::Held();
    runs = files::Held();
    folder = files::Held();
    if (temp.ok() && !name.empty()) files::remove_tree(temp.fd(), name.c_str(), &why);
  }
};

Outcome::Outcome() = default;
Outcome::~Outcome() = default;

namespace {

namespace fs = std::filesystem;
using command_line::Options;
using solutions::Rule;

constexpr int kGoOn = -1;
constexpr const char* kCommand = "judge";
constexpr size_t kErrorLinesShown = 10;
constexpr int64_t kBuildTimeoutMs = 60000;
constexpr uint64_t kBuildMemory = uint64_t{2048} << 20;
// A time measured again is measured this many times alone, and the median counts.
constexpr int kRemeasures = 3;
// The verdict of a run that failed on testset's side, as the judges name a failure of their own.
constexpr const char* kOwnFailureCode = "JE";

// ---- Languages --------------------------------------------------------------------------------

enum class Language : uint8_t { kCpp, kC, kPython, kExecutable, kNone };

struct LanguageRow {
  Language language;
  const char* name;
  const char* extensions[5];
};

// In the order that breaks a tie in a folder of sources of several languages.
constexpr LanguageRow kLanguages[] = {
    {Language::kCpp, "C++", {".cc", ".cpp", ".cxx", ".c++", ".C"}},
    {Language::kC, "C", {".c"}},
    {Language::kPython, "Python 3", {".py", ".py3"}},
};

Language language_of_file(const std::string& name) {
  for (const LanguageRow& row : kLanguages) {
    for (const char* extension : row.extensions) {
      if (extension != nullptr && name.ends_with(extension)) return row.language;
    }
  }
  return Language::kNone;
}

const char* language_name(Language language) {
  for (const LanguageRow& row : kLanguages) {
    if (row.language == language) return row.name;
  }
  return language == Language::kExecutable ? "an executable" : "no language known";
}

// ---- What is judged ---------------------------------------------------------------------------

struct Built {
  bool ok = false;
  Language language = Language::kNone;
  std::string language_text;  // "C++", "Python 3 with pypy3"
  std::vector<std::string> argv;
  std::string failure;  // why it did not build, the compiler's last lines with it
};

struct RunResult {
  bool ran = false;
  uint64_t wall_limit_ms = 0;
  int64_t cpu_ms = 0;
  int64_t wall_ms = 0;
  int exit_code = 0;
  int signal = 0;
  bool timed_out = false;
  bool too_long = false;
  std::string how;        // how it ended, in words
  bool accepted = false;  // the comparison, for a run that ended well
  std::string detail;     // of a wrong answer
  std::string errors;     // the last lines of its standard error
  std::string start_failure;
  // A failure on testset's side (its folder, its output file, the comparison), with the
  // system's reason: it says nothing of the solution and meets no expectation.
  std::string own_failure;
  bool remeasured = false;
  // The time that counts: CPU time, or for a run ended at its wall limit the larger of the two.
  uint64_t time() const {
    int64_t counted = timed_out ? std::max(wall_ms, cpu_ms) : cpu_ms;
    return counted < 0 ? 0 : static_cast<uint64_t>(counted);
  }
};

struct Judged {
  Solution solution;
  std::vector<Rule> rules;
  bool lower = false;    // sets the lower bound of the limit
  bool upper = false;    // must show TLE: sets the upper bound
  bool answers = false;  // its outputs are the task's answers
  Built built;
  std::vector<RunResult> runs;  // one per test, in the order of the task's tests
};

struct Bound {
  bool found = false;
  uint64_t ms = 0;
  size_t solution = 0;
  size_t test = 0;
};

struct TaskState {
  bool judged = false;                        // it has solutions
  std::vector<size_t> solutions;              // into Judge::all
  std::vector<const manifest::Entry*> tests;  // samples first, then in test order
  std::vector<std::string> test_names;        // sample/01-jat1
  std::vector<files::Held> inputs;            // sealed, one per test
  std::vector<std::string> input_names;       // in the inputs folder, or the set's own
  int input_folder = -1;
  std::string answers_from;  // the line that says where the answers come
  bool answers_failed = false;
  std::string answers_failure;
  uint64_t limit_ms = 0;
  bool limit_given = false;
  bool limit_failed = false;
  Bound slowest_lower, fastest_upper;
  std::vector<std::string> limit_problems;
};

struct Judge {
  explicit Judge(const Options& given, Outcome* result) : options(given), outcome(result) {}
  const Options& options;
  Outcome* outcome;
  Outcome::Work* work = nullptr;
  int set_dir = -1;
  time_limit::Rule rule;
  std::vector<Judged> all;
  TaskState tasks[tasks::kCount];
  std::vector<int> cores;  // one per slot; -1: not pinned
  size_t runs_done = 0;
  size_t runs_total = 0;
  bool progress = false;
  size_t made = 0;  // names of files made in the private folder
  // The processes that a run left behind and that could not be ended (state D), a line each;
  // the core of that run times no other.
  std::vector<std::string> not_ended;
};

std::string made_name(Judge& judge, const char* prefix) {
  return prefix + std::to_string(judge.made++);
}

int cannot_run(const Judge& judge, const std::string& why) {
  return report::stopped(kCommand, judge.options.json, command_line::kExitCannotRun, why);
}

int interrupted(const Judge& judge) {
  sys::end_all();
  return report::stopped(kCommand, judge.options.json, command_line::kExitInterrupted,
                         "interrupted");
}

std::string label(const Judged& judged) {
  return std::string(tasks::kTasks[judged.solution.task].code) + " " + judged.solution.verdict +
         "/" + judged.solution.name;
}

std::string test_code(const manifest::Entry& entry) {
  std::string name = entry.name;
  return name.substr(0, name.size() - 3);
}

// ---- The steps --------------------------------------------------------------------------------

// The solutions of --solutions and --solution, and what each is expected to do.
int find_solutions(Judge& judge) {
  const Options& options = judge.options;
  std::vector<Solution> found;
  std::string yaml[tasks::kCount];
  std::string why;
  // Each solution is built in a folder of its own, so its path must not depend on the current
  // folder: a relative --solutions is taken from here, as --solution is.
  std::error_code absolute_error;
  std::string folder =
      options.solutions.empty() ? "" : fs::absolute(options.solutions, absolute_error).string();
  if (!folder.empty() && !solutions::find(folder, &found, yaml, &why)) {
    return cannot_run(judge, why);
  }
  for (const command_line::NamedSolution& named : options.named_solutions) {
    std::error_code error;
    fs::path path = fs::absolute(named.path, error);
    if (!fs::exists(path, error)) {
      return cannot_run(judge, "--solution " + named.path + ": no such file or folder");
    }
    found.push_back({named.task, named.verdict, path.filename().string(), path.string()});
  }
  for (size_t task = 0; task < tasks::kCount; ++task) {
    solutions::Expectations expectations = solutions::defaults();
    judge.outcome->tasks[task].submissions_yaml = yaml[task];
    if (!yaml[task].empty()) {
      std::string text;
      std::FILE* file = std::fopen(yaml[task].c_str(), "re");
      if (file == nullptr) return cannot_run(judge, "cannot read " + yaml[task]);
      char chunk[4096];
      for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        text.append(chunk, got);
        if (text.size() > (1 << 20)) break;
      }
      std::fclose(file);
      if (!solutions::read_yaml(text, &expectations, &why)) {
        return cannot_run(judge, yaml[task] + ": " + why);
      }
    }
    for (const Solution& solution : found) {
      if (solution.task != task) continue;
      Judged judged;
      judged.solution = solution;
      judged.rules = solutions::rules_of(expectations, solution.verdict, solution.name);
      judged.lower = solutions::bounds(judged.rules, Rule::Bound::kLower);
      judged.upper = solutions::bounds(judged.rules, Rule::Bound::kUpper);
      judge.tasks[task].solutions.push_back(judge.all.size());
      judge.outcome->tasks[task].solutions.push_back(solution);
      judge.all.push_back(judged);
    }
    TaskState& state = judge.tasks[task];
    state.judged = !state.solutions.empty();
    if (options.time_limit_ms[task] != 0) {
      state.limit_ms = options.time_limit_ms[task];
      state.limit_given = true;
    }
    bool has_accepted = std::any_of(state.solutions.begin(), state.solutions.end(), [&](size_t i) {
      return judge.all[i].solution.verdict == "accepted";
    });
    if (state.judged && options.answers[task].empty() && !has_accepted) {
      return cannot_run(judge, std::string(tasks::kTasks[task].code) +
                                   " has no accepted solution to give the answers, and no "
                                   "--answers " +
                                   tasks::kTasks[task].code + "=COMMAND");
    }
  }
  if (judge.all.empty()) return cannot_run(judge, "no solution found in " + options.solutions);
  return kGoOn;
}

// The private folder of this judge, in $TMPDIR.
int make_work(Judge& judge) {
  auto work = std::make_unique<Outcome::Work>();
  std::string why;
  work->temp = files::open_folder(sys::temp_root(), false, &why);
  if (work->temp.ok()) {
    work->folder = files::make_private_folder(work->temp.fd(), "testset-judge.", &work->name, &why);
  }
  for (auto [held, name] : {std::pair{&work->builds, "builds"},
                            {&work->inputs, "inputs"},
                            {&work->answers, "answers"},
                            {&work->outputs, "outputs"},
                            {&work->runs, "runs"}}) {
    if (work->folder.ok()) *held = files::open_folder_at(work->folder.fd(), name, true, &why);
  }
  if (!work->runs.ok()) return cannot_run(judge, "cannot make a private folder: " + why);
  std::error_code error;
  work->path = fs::absolute(fs::path(sys::temp_root()) / work->name, error).string();
  judge.work = work.get();
  judge.outcome->work = std::move(work);
  return kGoOn;
}

// Each task's tests in the order they run, and their inputs as the runs read them: the LF
// form (or the set's own bytes with --line-ends crlf), as a sealed copy.
int make_inputs(Judge& judge) {
  const formats::Row* row = formats::find("icpc", "2025-09");
  for (const manifest::Entry& entry : manifest::entries()) {
    TaskState& state = judge.tasks[entry.task];
    if (!state.judged) continue;
    bool sample = std::find(judge.options.samples.begin(), judge.options.samples.end(), &entry) !=
                  judge.options.samples.end();
    // data/sample/01-jat1.in: the name a test glob matches is sample/01-jat1.
    std::string path = row->test_path(entry, formats::Role::kInput, sample);
    path = path.substr(5, path.size() - 8);
    size_t at = sample ? static_cast<size_t>(std::count_if(
                             state.test_names.begin(), state.test_names.end(),
                             [](const std::string& name) { return name.starts_with("sample/"); }))
                       : state.tests.size();
    state.tests.insert(state.tests.begin() + static_cast<ptrdiff_t>(at), &entry);
    state.test_names.insert(state.test_names.begin() + static_cast<ptrdiff_t>(at), path);
  }
  for (size_t task = 0; task < tasks::kCount; ++task) {
    TaskState& state = judge.tasks[task];
    for (const manifest::Entry* entry : state.tests) {
      std::string why;
      files::Held from = files::open_plain(judge.set_dir, entry->name, &why);
      if (!from.ok())
        return cannot_run(judge, "cannot read " + std::string(entry->name) + ": " + why);
      int folder = judge.set_dir;
      if (judge.options.line_ends == layout::LineEnds::kLf) {
        files::Held to = files::create_new(judge.work->inputs.fd(), entry->name, false, &why);
        proof::FileProof lf =
            to.ok() ? proof::copy_in_lf_form(*entry, from.fd(), to.fd()) : proof::FileProof();
        if (!to.ok() || lf.state != proof::State::kMatches) {
          return cannot_run(judge, "cannot make the LF form of " + std::string(entry->name) + ": " +
                                       (to.ok() ? lf.note : why));
        }
        from = files::open_plain(judge.work->inputs.fd(), entry->name, &why);
        folder = judge.work->inputs.fd();
      }
      int sealed = from.ok() ? sys::sealed_copy(from.fd(), &why) : -1;
      if (sealed < 0) {
        return cannot_run(judge,
                          "cannot make a sealed copy of " + std::string(entry->name) + ": " + why);
      }
      state.inputs.emplace_back(sealed);
      state.input_names.emplace_back(entry->name);
      state.input_folder = folder;
    }
  }
  return kGoOn;
}

// The words of a command in an environment variable, else its default; the program looked up.
std::vector<std::string> compiler(const char* variable, const char* fallback, std::string* why) {
  const char* given = std::getenv(variable);
  std::string text = given != nullptr && *given != '\0' ? given : fallback;
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of(" \t", at);
    if (end == std::string::npos) end = text.size();
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (words.empty()) words.push_back(fallback);
  if (words[0].find('/') == std::string::npos) {
    std::string found = programs::find(programs::Where(), words[0].c_str(), why);
    if (found.empty()) {
      *why = words[0] + " is not on the PATH";
      return {};
    }
    words[0] = found;
  }
  return words;
}

// The Python that runs the solutions: pypy3 where it is found, as the judges run it.
std::string python(std::string* name) {
  std::string why;
  for (const char* candidate : {"pypy3", "python3"}) {
    std::string found = programs::find(programs::Where(), candidate, &why);
    if (!found.empty()) {
      *name = candidate;
      return found;
    }
  }
  return "";
}

struct Building {
  size_t solution;
  sys::Tail said;
};

// What to build a solution with, or nothing to build (Python and executables); false with the
// failure set when there is no way to.
bool plan_build(Judge& judge, Judged& judged, std::vector<std::string>* command,
                std::string* folder_name) {
  Built& built = judged.built;
  std::error_code error;
  fs::path path = judged.solution.path;
  std::vector<std::string> sources;
  if (fs::is_directory(path, error)) {
    std::vector<std::string> names;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
      std::string name = it->path().filename().string();
      if (!name.starts_with(".") && fs::is_regular_file(it->path(), error)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    // The language of the most files; a tie goes to the one first in the table.
    size_t best = 0;
    for (const LanguageRow& row : kLanguages) {
      size_t count = static_cast<size_t>(std::count_if(
          names.begin(), names.end(),
          [&](const std::string& name) { return language_of_file(name) == row.language; }));
      if (count > best) {
        best = count;
        built.language = row.language;
      }
    }
    for (const std::string& name : names) {
      if (language_of_file(name) == built.language) sources.push_back((path / name).string());
    }
    if (built.language == Language::kPython) {
      // main.py, else the only or the first source.
      auto main = std::find_if(sources.begin(), sources.end(), [](const std::string& source) {
        return fs::path(source).stem() == "main";
      });
      std::string chosen = main != sources.end() ? *main : sources.front();
      sources = {chosen};
    }
  } else {
    built.language = language_of_file(path.filename().string());
    sources.push_back(path.string());
    if (built.language == Language::kNone) {
      fs::perms perms = fs::status(path, error).permissions();
      if (!error && (perms & fs::perms::owner_exec) != fs::perms::none) {
        built.language = Language::kExecutable;
      }
    }
  }
  built.language_text = language_name(built.language);
  std::string why;
  switch (built.language) {
    case Language::kNone:
      built.failure = "no language for " + judged.solution.name +
                      ": C++ (.cc .cpp .cxx .c++ .C), C (.c), Python 3 (.py .py3), or an "
                      "executable file";
      return false;
    case Language::kExecutable:
      built.argv = {path.string()};
      return true;
    case Language::kPython: {
      std::string name;
      std::string interpreter = python(&name);
      if (interpreter.empty()) {
        built.failure = "neither pypy3 nor python3 is on the PATH";
        return false;
      }
      built.language_text = std::string("Python 3 with ") + name;
      built.argv = {interpreter, sources.front()};
      // A syntax check that writes no cached byte code beside the setter's source.
      *command = {interpreter, "-c",
                  "import sys; compile(open(sys.argv[1], 'rb').read(), sys.argv[1], 'exec')",
                  sources.front()};
      return true;
    }
    case Language::kCpp:
    case Language::kC: {
      bool cpp = built.language == Language::kCpp;
      *command = cpp ? compiler("CXX", "c++", &why) : compiler("CC", "cc", &why);
      if (command->empty()) {
        built.failure = why;
        return false;
      }
      command->push_back("-O2");
      if (cpp) command->push_back("-std=gnu++20");
      command->push_back("-o");
      command->push_back("run");
      command->insert(command->end(), sources.begin(), sources.end());
      *folder_name = made_name(judge, "b");
      files::Held folder = files::open_folder_at(judge.work->builds.fd(), *folder_name, true, &why);
      if (!folder.ok()) {
        built.failure = "cannot make its build folder: " + why;
        return false;
      }
      built.argv = {judge.work->path + "/builds/" + *folder_name + "/run"};
      return true;
    }
  }
  return false;
}

// Each solution built once, as many builds at once as there are slots.
int build(Judge& judge) {
  std::vector<std::pair<size_t, std::vector<std::string>>> queue;
  std::vector<std::string> folders;
  for (size_t i = 0; i < judge.all.size(); ++i) {
    Judged& judged = judge.all[i];
    std::vector<std::string> command;
    std::string folder;
    if (!plan_build(judge, judged, &command, &folder)) continue;
    if (command.empty()) {
      judged.built.ok = true;
      continue;
    }
    queue.push_back({i, command});
    folders.push_back(folder);
  }
  std::map<int, std::unique_ptr<Building>> running;
  size_t next = 0;
  size_t most = std::max<size_t>(judge.cores.size(), 1);
  while (next < queue.size() || !running.empty()) {
    while (running.size() < most && next < queue.size()) {
      auto building = std::make_unique<Building>();
      building->solution = queue[next].first;
      std::string why;
      files::Held folder =
          folders[next].empty()
              ? files::Held()
              : files::open_folder_at(judge.work->builds.fd(), folders[next], false, &why);
      sys::Start how;
      how.argv = queue[next].second;
      how.dir = folder.ok() ? folder.fd() : judge.work->builds.fd();
      how.output = &building->said;
      how.errors = &building->said;
      how.own_group = true;
      how.timeout_ms = kBuildTimeoutMs;
      how.limits.address_space = kBuildMemory;
      how.limits.no_core = true;
      int child = sys::start(how, &why);
      ++next;
      if (child == 0) {
        Built& built = judge.all[building->solution].built;
        built.failure = "cannot start " + how.argv[0] + ": " + why;
        continue;
      }
      running[child] = std::move(building);
    }
    if (running.empty()) break;
    sys::Ended ended;
    if (sys::wait(&ended) != sys::Wait::kEnded) return interrupted(judge);
    auto found = running.find(ended.child);
    if (found == running.end()) continue;
    Building& building = *found->second;
    Built& built = judge.all[building.solution].built;
    if (ended.timed_out) {
      built.failure = "its build ran past " + std::to_string(kBuildTimeoutMs / 1000) + " s";
    } else if (ended.exit_code != 0 || ended.signal != 0) {
      built.failure = "its build ended with " + sys::how_it_ended(ended);
      std::string said = building.said.last_lines(kErrorLinesShown, false);
      if (!said.empty()) built.failure += ":\n" + said;
    } else {
      built.ok = true;
    }
    running.erase(found);
  }
  return kGoOn;
}

// ---- Runs -------------------------------------------------------------------------------------

// A run's standard output as it comes: into a file of judge's own, up to the answer limit; with
// no file, only counted.
class Output final : public sys::Reader {
 public:
  Output(files::Held file, uint64_t limit) : file_(std::move(file)), limit_(limit) {}
  bool take(std::string_view bytes) override {
    size_ += bytes.size();
    if (size_ > limit_) {
      too_long_ = true;
      return false;
    }
    if (file_.ok() && !files::write_all(file_.fd(), bytes, &why_)) return false;
    return true;
  }
  bool too_long() const { return too_long_; }
  const std::string& why() const { return why_; }
  void close() { file_ = files::Held(); }

 private:
  files::Held file_;
  uint64_t limit_;
  uint64_t size_ = 0;
  bool too_long_ = false;
  std::string why_;
};

struct Job {
  size_t solution;
  size_t test;
  uint64_t wall_ms;
};

struct Running {
  size_t job = 0;  // its place in the jobs
  size_t slot = 0;
  std::unique_ptr<Output> output;
  sys::Tail errors;
  std::string folder;  // in runs/
  std::string output_name;
};

void show_progress(Judge& judge, const Judged* judged, size_t test) {
  if (!judge.progress) return;
  std::string now;
  if (judged != nullptr) {
    now =
        ", " + label(*judged) + " on " + test_code(*judge.tasks[judged->solution.task].tests[test]);
  }
  std::fprintf(stderr, "\r\033[Kjudge: %zu of %zu runs%s", judge.runs_done, judge.runs_total,
               now.c_str());
  std::fflush(stderr);
}

std::string answer_name(const Judged& judged, size_t test) {
  return std::string(tasks::kTasks[judged.solution.task].code) + "-" + std::to_string(test);
}

// The output of a run that ended well, compared with its test's answer.
void compare_output(Judge& judge, const Judged& judged, const Running& run, size_t test,
                    RunResult* result) {
  if (judged.answers) {
    result->accepted = true;
    return;
  }
  std::string why;
  files::Held output = files::open_plain(judge.work->outputs.fd(), run.output_name.c_str(), &why);
  files::Held answer = output.ok() ? files::open_plain(judge.work->answers.fd(),
                                                       answer_name(judged, test).c_str(), &why)
                                   : files::Held();
  compare::Verdict verdict;
  if (!answer.ok() || !compare::tokens(output.fd(), answer.fd(), &verdict, &why)) {
    result->accepted = false;
    result->own_failure = "cannot compare its output with the answer: " + why;
    return;
  }
  result->accepted = verdict.accepted;
  result->detail = verdict.detail;
}

// Runs the jobs, at most one per slot, each pinned to its slot's core, and fills in their
// results; kGoOn, or the exit code of an interrupt. With timing_only the output is counted and
// dropped.
int run_jobs(Judge& judge, const std::vector<Job>& jobs, size_t slots, bool timing_only,
             std::vector<RunResult>* results) {
  results->assign(jobs.size(), RunResult());
  std::map<int, std::unique_ptr<Running>> running;  // by the pool's number of the child
  std::vector<bool> slot_taken(slots, false);
  size_t next = 0;
  while (next < jobs.size() || !running.empty()) {
    while (running.size() < slots && next < jobs.size()) {
      const Job& job = jobs[next];
      const Judged& judged = judge.all[job.solution];
      const TaskState& state = judge.tasks[judged.solution.task];
      RunResult& result = (*results)[next];
      result.wall_limit_ms = job.wall_ms;
      size_t free_slot = static_cast<size_t>(
          std::find(slot_taken.begin(), slot_taken.end(), false) - slot_taken.begin());
      if (free_slot == slot_taken.size()) {
        if (!running.empty()) break;
        // Every core holds a process that cannot be ended: no run can be timed honestly.
        for (; next < jobs.size(); ++next) {
          (*results)[next].ran = true;
          (*results)[next].start_failure =
              "not run: every core holds a process that cannot be ended";
        }
        break;
      }
      auto run = std::make_unique<Running>();
      run->job = next;
      run->slot = free_slot;
      std::string why;
      files::Held folder =
          files::make_private_folder(judge.work->runs.fd(), "run.", &run->folder, &why);
      files::Held file;
      if (!timing_only && folder.ok()) {
        run->output_name = judged.answers ? answer_name(judged, job.test) : made_name(judge, "o");
        int into = judged.answers ? judge.work->answers.fd() : judge.work->outputs.fd();
        file = files::create_new(into, run->output_name.c_str(), false, &why);
      }
      if (!folder.ok() || (!timing_only && !file.ok())) {
        result.ran = true;
        result.own_failure = "cannot make its folder or its output: " + why;
        ++next;
        continue;
      }
      run->output = std::make_unique<Output>(std::move(file), judge.options.answer_limit);
      sys::Start how;
      how.argv = judged.built.argv;
      how.dir = folder.fd();
      how.input = state.inputs[job.test].fd();
      how.output = run->output.get();
      how.errors = &run->errors;
      how.own_group = true;
      how.timeout_ms = static_cast<int64_t>(job.wall_ms);
      uint64_t memory = judge.options.memory_mib[judged.solution.task];
      how.limits.address_space =
          (memory != 0 ? memory : command_line::kDefaultMemoryMib) << 20;
      how.limits.cpu_seconds = static_cast<int64_t>(job.wall_ms / 1000) + 1;
      how.limits.unlimited_stack = true;
      how.limits.no_core = true;
      how.limits.core = judge.cores[run->slot];
      bool busy = false;
      int child = sys::start(how, &why, &busy);
      if (child == 0) {
        std::string ignored;
        folder = files::Held();
        files::remove_tree(judge.work->runs.fd(), run->folder.c_str(), &ignored);
        if (!run->output_name.empty()) {
          files::remove(
              timing_only || !judged.answers ? judge.work->outputs.fd() : judge.work->answers.fd(),
              run->output_name.c_str(), false, &ignored);
        }
        if (busy && !running.empty()) {
          // Short of processes or descriptors: wait for a run to end, and go on narrower.
          slots = running.size();
          break;
        }
        result.ran = true;
        result.start_failure = "cannot start " + how.argv[0] + ": " + why;
        ++next;
        continue;
      }
      ++next;
      slot_taken[run->slot] = true;
      show_progress(judge, &judged, job.test);
      running[child] = std::move(run);
    }
    if (running.empty()) continue;
    sys::Ended ended;
    if (sys::wait(&ended) != sys::Wait::kEnded) return interrupted(judge);
    auto found = running.find(ended.child);
    if (found == running.end()) continue;
    std::unique_ptr<Running> run = std::move(found->second);
    running.erase(found);
    slot_taken[run->slot] = false;
    const Job& job = jobs[run->job];
    const Judged& judged = judge.all[job.solution];
    RunResult& result = (*results)[run->job];
    run->output->close();
    result.ran = true;
    result.cpu_ms = ended.cpu_ms;
    result.wall_ms = ended.wall_ms;
    result.exit_code = ended.exit_code;
    result.signal = ended.signal;
    result.timed_out = ended.timed_out;
    result.too_long = run->output->too_long();
    result.how = sys::how_it_ended(ended);
    result.errors = run->errors.last_lines(kErrorLinesShown, false);
    if (!run->output->why().empty())
      result.own_failure = "cannot keep its output: " + run->output->why();
    // What the run left behind ends before its core times another run.
    std::vector<std::string> stuck = sys::end_left_behind();
    if (!stuck.empty()) {
      judge.not_ended.insert(judge.not_ended.end(), stuck.begin(), stuck.end());
      slot_taken[run->slot] = true;  // for good
      slots = std::max<size_t>(slots, 2) - 1;
    }
    std::string ignored;
    files::remove_tree(judge.work->runs.fd(), run->folder.c_str(), &ignored);
    bool ended_well = !ended.timed_out && !result.too_long && ended.signal == 0 &&
                      ended.exit_code == 0 && result.start_failure.empty() &&
                      result.own_failure.empty();
    if (!timing_only && ended_well) compare_output(judge, judged, *run, job.test, &result);
    if (!timing_only && !judged.answers) {
      files::remove(judge.work->outputs.fd(), run->output_name.c_str(), false, &ignored);
    }
    ++judge.runs_done;
    show_progress(judge, nullptr, 0);
  }
  return kGoOn;
}

// Runs every test of each solution given, all side by side, into their results.
int run_solutions(Judge& judge, const std::vector<size_t>& which,
                  const std::vector<uint64_t>& wall_ms) {
  std::vector<Job> jobs;
  for (size_t i = 0; i < which.size(); ++i) {
    const Judged& judged = judge.all[which[i]];
    size_t tests = judge.tasks[judged.solution.task].tests.size();
    for (size_t test = 0; test < tests; ++test) jobs.push_back({which[i], test, wall_ms[i]});
  }
  std::vector<RunResult> results;
  int code = run_jobs(judge, jobs, judge.cores.size(), false, &results);
  if (code != kGoOn) return code;
  for (size_t i = 0; i < jobs.size(); ++i) {
    Judged& judged = judge.all[jobs[i].solution];
    if (judged.runs.empty()) judged.runs.resize(judge.tasks[judged.solution.task].tests.size());
    judged.runs[jobs[i].test] = results[i];
  }
  return kGoOn;
}

// ---- Verdicts and the limit -------------------------------------------------------------------

// A run's verdict against a limit: too slow, then crashed (output past its limit with it),
// then the comparison. A limit of 0 is none known yet (the task has no answers, or its lower
// bound did not finish): then only a run ended at its wall limit is too slow.
uint8_t verdict_of(const RunResult& run, uint64_t limit_ms) {
  if (run.timed_out || (limit_ms != 0 && run.time() > limit_ms)) return solutions::kTooSlow;
  if (run.too_long || run.signal != 0 || run.exit_code != 0 || !run.start_failure.empty()) {
    return solutions::kCrashed;
  }
  return run.accepted ? solutions::kAccepted : solutions::kWrongAnswer;
}

// The verdict of a run as the table and --json show it; JE, a judge error, where the failure
// was testset's own.
std::string verdict_text(const RunResult& run, uint64_t limit_ms) {
  if (!run.own_failure.empty()) return kOwnFailureCode;
  return solutions::verdict_code(verdict_of(run, limit_ms));
}

// What a run's verdict comes from, in words, for the lines below a solution.
std::string reason_of(const Judge& judge, const RunResult& run, uint64_t limit_ms) {
  if (!run.own_failure.empty()) return "testset's own failure: " + run.own_failure;
  uint8_t verdict = verdict_of(run, limit_ms);
  if (verdict == solutions::kTooSlow) {
    if (run.timed_out) {
      return "ended at the wall limit of " + time_limit::seconds(run.wall_limit_ms) + ", " +
             time_limit::seconds(run.time()) + " counted";
    }
    return time_limit::seconds(run.time()) + " of CPU time, over the limit of " +
           time_limit::seconds(limit_ms);
  }
  if (verdict == solutions::kCrashed) {
    std::string text = !run.start_failure.empty() ? run.start_failure
                       : run.too_long             ? "its output ran past --answer-limit (" +
                                            std::to_string(judge.options.answer_limit >> 20) +
                                            " MiB) and it was ended"
                                      : run.how;
    if (!run.errors.empty()) text += "; the last lines of its standard error:\n" + run.errors;
    return text;
  }
  return run.detail;
}

// The runs of a solution on the tests that its rules with this bound cover.
template <typename Each>
void bounded_runs(const Judge& judge, const Judged& judged, Rule::Bound bound, Each each) {
  const TaskState& state = judge.tasks[judged.solution.task];
  for (size_t test = 0; test < judged.runs.size(); ++test) {
    bool covered = std::any_of(judged.rules.begin(), judged.rules.end(), [&](const Rule& rule) {
      return rule.bound == bound &&
             (rule.tests.empty() || solutions::glob_matches(rule.tests, state.test_names[test]));
    });
    if (covered) each(test, judged.runs[test]);
  }
}

// The slowest run of the lower bound, and the fastest deciding run of the upper: each
// solution that must be too slow is decided by its slowest run.
void find_bounds(Judge& judge, size_t task) {
  TaskState& state = judge.tasks[task];
  state.slowest_lower = Bound();
  state.fastest_upper = Bound();
  for (size_t i : state.solutions) {
    const Judged& judged = judge.all[i];
    if (!judged.built.ok || judged.runs.empty()) continue;
    if (judged.lower) {
      bounded_runs(judge, judged, Rule::Bound::kLower, [&](size_t test, const RunResult& run) {
        if (!state.slowest_lower.found || run.time() > state.slowest_lower.ms) {
          state.slowest_lower = {true, run.time(), i, test};
        }
      });
    }
    if (judged.upper) {
      Bound deciding;
      bounded_runs(judge, judged, Rule::Bound::kUpper, [&](size_t test, const RunResult& run) {
        if (!deciding.found || run.time() > deciding.ms) deciding = {true, run.time(), i, test};
      });
      if (deciding.found && (!state.fastest_upper.found || deciding.ms < state.fastest_upper.ms)) {
        state.fastest_upper = deciding;
      }
    }
  }
}

std::string bound_text(const Judge& judge, const Bound& bound) {
  const Judged& judged = judge.all[bound.solution];
  return time_limit::seconds(bound.ms) + " (" + judged.solution.verdict + "/" +
         judged.solution.name + " on " +
         test_code(*judge.tasks[judged.solution.task].tests[bound.test]) + ")";
}

// The limit from the lower bound where none is given; the problems of the rule either way.
void settle_limit(Judge& judge, size_t task) {
  TaskState& state = judge.tasks[task];
  const time_limit::Rule& rule = judge.rule;
  find_bounds(judge, task);
  state.limit_problems.clear();
  state.limit_failed = false;
  if (!state.limit_given) {
    if (!state.slowest_lower.found) {
      state.limit_failed = true;
      state.limit_problems.push_back(
          "no solution that built sets the lower bound of the limit (an accepted one does), "
          "and no --time-limit gives one");
      return;
    }
    // A run ended at --timeout has no time of its own to derive a limit from.
    for (size_t i : state.solutions) {
      const Judged& judged = judge.all[i];
      if (!judged.lower || !judged.built.ok) continue;
      bounded_runs(judge, judged, Rule::Bound::kLower, [&](size_t test, const RunResult& run) {
        if (!run.timed_out) return;
        state.limit_problems.push_back(
            judged.solution.verdict + "/" + judged.solution.name + " did not finish within " +
            "--timeout (" + time_limit::seconds(run.wall_limit_ms) + ") on " +
            test_code(*state.tests[test]) + ", so no limit is derived from it");
      });
    }
    if (!state.limit_problems.empty()) {
      state.limit_failed = true;
      state.limit_ms = 0;
      return;
    }
    state.limit_ms = time_limit::lowest(rule, state.slowest_lower.ms);
  }
  // Every solution that breaks the rule is named.
  for (size_t i : state.solutions) {
    const Judged& judged = judge.all[i];
    if (!judged.built.ok || judged.runs.empty()) continue;
    if (judged.lower) {
      bounded_runs(judge, judged, Rule::Bound::kLower, [&](size_t test, const RunResult& run) {
        if (!time_limit::above_accepted(rule, state.limit_ms, run.time())) {
          uint64_t product = (run.time() * rule.ac_to_time_limit + 999) / 1000;
          state.limit_problems.push_back(judged.solution.verdict + "/" + judged.solution.name +
                                         " is too slow for the limit: its run " +
                                         bound_text(judge, {true, run.time(), i, test}) + " × " +
                                         time_limit::multiplier(rule.ac_to_time_limit) + " = " +
                                         time_limit::seconds(product) + " is over the limit of " +
                                         time_limit::seconds(state.limit_ms));
        }
      });
    }
    if (judged.upper) {
      Bound deciding;
      bounded_runs(judge, judged, Rule::Bound::kUpper, [&](size_t test, const RunResult& run) {
        if (!deciding.found || run.time() > deciding.ms) deciding = {true, run.time(), i, test};
      });
      if (deciding.found && !time_limit::below_too_slow(rule, state.limit_ms, deciding.ms)) {
        std::string text = "must be too slow, but its slowest run " + bound_text(judge, deciding) +
                           " is under " +
                           time_limit::seconds(time_limit::too_slow_ms(rule, state.limit_ms)) +
                           " = " + time_limit::seconds(state.limit_ms) + " × " +
                           time_limit::multiplier(rule.time_limit_to_tle);
        if (!state.limit_given) {
          // The derived limit is the lowest that the lower bound allows: no limit meets both.
          uint64_t product = (state.slowest_lower.ms * rule.ac_to_time_limit + 999) / 1000;
          text += "; no limit meets both it and the slowest run of the lower bound " +
                  bound_text(judge, state.slowest_lower) + " × " +
                  time_limit::multiplier(rule.ac_to_time_limit) + " = " +
                  time_limit::seconds(product);
        }
        state.limit_problems.push_back(judged.solution.verdict + "/" + judged.solution.name + " " +
                                       text);
      }
    }
  }
  if (!state.limit_problems.empty()) state.limit_failed = true;
}

// zum: time limit 1 s: slowest accepted 0.243 s (accepted/sol.cc on zum11) × 2.0 = 0.486 s,
// rounded up to 1 s; fastest too-slow 3.2 s (time_limit_exceeded/slow.cc on zum9) ≥ 1.5 s
std::string limit_line(const Judge& judge, size_t task) {
  const TaskState& state = judge.tasks[task];
  const time_limit::Rule& rule = judge.rule;
  std::string text = std::string(tasks::kTasks[task].code) + ": ";
  if (!state.limit_given && !state.slowest_lower.found) return text + "no time limit";
  if (!state.limit_given && state.limit_failed && state.limit_ms == 0) {
    return text + "no time limit: a run that sets its lower bound did not finish within --timeout";
  }
  text += "time limit " + time_limit::seconds(state.limit_ms) +
          (state.limit_given ? ", as given" : "") + ": ";
  if (state.slowest_lower.found) {
    uint64_t product = (state.slowest_lower.ms * rule.ac_to_time_limit + 999) / 1000;
    // A lower bound may come from another folder than accepted (wrong_answer permits no TLE).
    bool accepted = judge.all[state.slowest_lower.solution].solution.verdict == "accepted";
    text += (accepted ? "slowest accepted " : "slowest of the lower bound ") +
            bound_text(judge, state.slowest_lower) + " × " +
            time_limit::multiplier(rule.ac_to_time_limit) + " = " + time_limit::seconds(product);
    text +=
        state.limit_given
            ? (time_limit::above_accepted(rule, state.limit_ms, state.slowest_lower.ms) ? " ≤ "
                                                                                        : " > ") +
                  time_limit::seconds(state.limit_ms)
            : ", rounded up to " + time_limit::seconds(state.limit_ms);
  } else {
    text += "no accepted run";
  }
  text += "; ";
  std::string needed = time_limit::seconds(time_limit::too_slow_ms(rule, state.limit_ms));
  if (state.fastest_upper.found) {
    bool met = time_limit::below_too_slow(rule, state.limit_ms, state.fastest_upper.ms);
    text += "fastest too-slow " + bound_text(judge, state.fastest_upper) + (met ? " ≥ " : " < ") +
            needed;
  } else {
    text += "no solution must be too slow";
  }
  return text;
}

// The runs near a bound, and those that decide the limit, measured again alone: 3 times each,
// the median counts. A run ended at its wall limit is over every bound by far and is left.
int remeasure(Judge& judge) {
  std::vector<std::pair<size_t, size_t>> chosen;  // solution, test
  auto choose = [&](size_t solution, size_t test) {
    const RunResult& run = judge.all[solution].runs[test];
    if (run.timed_out || !run.start_failure.empty() || !run.own_failure.empty()) return;
    if (std::find(chosen.begin(), chosen.end(), std::pair{solution, test}) == chosen.end()) {
      chosen.push_back({solution, test});
    }
  };
  for (size_t task = 0; task < tasks::kCount; ++task) {
    const TaskState& state = judge.tasks[task];
    if (!state.judged || state.limit_ms == 0) continue;
    // The slowest accepted run sets a derived limit; every other time counts only near a bound:
    // the limit itself, the limit over ac_to_time_limit for the lower bound, and the limit
    // times time_limit_to_tle for a run that must be too slow.
    if (!state.limit_given && state.slowest_lower.found) {
      choose(state.slowest_lower.solution, state.slowest_lower.test);
    }
    uint64_t too_slow = time_limit::too_slow_ms(judge.rule, state.limit_ms);
    uint64_t accepted = state.limit_ms * 1000 / judge.rule.ac_to_time_limit;
    for (size_t i : state.solutions) {
      const Judged& judged = judge.all[i];
      for (size_t test = 0; test < judged.runs.size(); ++test) {
        uint64_t time = judged.runs[test].time();
        auto near = [&](uint64_t bound) {
          return time * 10 >= bound * 9 && time * 10 <= bound * 11;
        };
        if (near(state.limit_ms) || (judged.lower && near(accepted)) ||
            (judged.upper && near(too_slow))) {
          choose(i, test);
        }
      }
    }
  }
  if (chosen.empty()) return kGoOn;
  std::vector<Job> jobs;
  for (auto [solution, test] : chosen) {
    for (int again = 0; again < kRemeasures; ++again) {
      jobs.push_back({solution, test, judge.all[solution].runs[test].wall_limit_ms});
    }
  }
  judge.runs_total += jobs.size();
  std::vector<RunResult> results;
  int code = run_jobs(judge, jobs, 1, true, &results);
  if (code != kGoOn) return code;
  for (size_t i = 0; i < chosen.size(); ++i) {
    std::vector<RunResult> again(results.begin() + static_cast<ptrdiff_t>(i * kRemeasures),
                                 results.begin() + static_cast<ptrdiff_t>((i + 1) * kRemeasures));
    std::sort(again.begin(), again.end(),
              [](const RunResult& a, const RunResult& b) { return a.time() < b.time(); });
    const RunResult& median = again[kRemeasures / 2];
    bool all_ran = std::all_of(again.begin(), again.end(),
                               [](const RunResult& one) { return one.own_failure.empty(); });
    if (!all_ran) continue;  // the first time stands
    RunResult& run = judge.all[chosen[i].first].runs[chosen[i].second];
    // The time is the median's; the verdict of the first run stands, with its output compared.
    run.cpu_ms = median.cpu_ms;
    run.wall_ms = median.wall_ms;
    run.timed_out = median.timed_out;
    run.remeasured = true;
  }
  return kGoOn;
}

// ---- Answers ----------------------------------------------------------------------------------

// The answers of --answers, run as pack runs them; the task's first accepted solution that
// builds gives the others, from its own runs.
int make_answers(Judge& judge) {
  std::vector<answers::Job> jobs;
  for (size_t task = 0; task < tasks::kCount; ++task) {
    TaskState& state = judge.tasks[task];
    const char* code = tasks::kTasks[task].code;
    if (!state.judged) continue;
    if (!judge.options.answers[task].empty()) {
      state.answers_from = std::string(code) + ": the answers come from --answers";
      for (size_t test = 0; test < state.tests.size(); ++test) {
        jobs.push_back({test_code(*state.tests[test]), judge.options.answers[task],
                        state.input_folder, state.input_names[test], judge.work->answers.fd(),
                        std::string(code) + "-" + std::to_string(test)});
      }
      continue;
    }
    auto answerer = std::find_if(state.solutions.begin(), state.solutions.end(), [&](size_t i) {
      return judge.all[i].solution.verdict == "accepted" && judge.all[i].built.ok;
    });
    if (answerer == state.solutions.end()) {
      state.answers_failed = true;
      state.answers_failure = std::string(code) + ": no answers: no accepted solution builds";
      continue;
    }
    Judged& judged = judge.all[*answerer];
    judged.answers = true;
    state.answers_from = std::string(code) + ": the answers come from " + judged.solution.verdict +
                         "/" + judged.solution.name + ", the first accepted solution";
    judge.outcome->tasks[task].answers_argv = judged.built.argv;
  }
  if (!jobs.empty()) {
    std::vector<answers::Made> made;
    answers::Failure failure;
    if (!answers::run(jobs, judge.options.answer_timeout_ms, judge.options.answer_limit, &made,
                      &failure)) {
      if (failure.interrupted) return interrupted(judge);
      std::string why = "the answers failed on " + failure.test + ": " + failure.reason;
      if (!failure.last_errors.empty()) {
        why += "\nthe last lines of its standard error:\n" + failure.last_errors;
      }
      return report::stopped(kCommand, judge.options.json, command_line::kExitDiffers, why);
    }
  }
  // The answering solutions' own runs, before any other.
  std::vector<size_t> which;
  std::vector<uint64_t> walls;
  for (size_t i = 0; i < judge.all.size(); ++i) {
    const Judged& judged = judge.all[i];
    if (!judged.answers) continue;
    const TaskState& state = judge.tasks[judged.solution.task];
    which.push_back(i);
    walls.push_back(state.limit_given ? time_limit::wall_ms(judge.rule, state.limit_ms)
                                      : static_cast<uint64_t>(judge.options.timeout_ms));
  }
  int code = run_solutions(judge, which, walls);
  if (code != kGoOn) return code;
  for (size_t i : which) {
    const Judged& judged = judge.all[i];
    TaskState& state = judge.tasks[judged.solution.task];
    for (size_t test = 0; test < judged.runs.size(); ++test) {
      const RunResult& run = judged.runs[test];
      if (run.timed_out || run.too_long || run.signal != 0 || run.exit_code != 0 ||
          !run.start_failure.empty() || !run.own_failure.empty()) {
        state.answers_failed = true;
        state.answers_failure = std::string(tasks::kTasks[judged.solution.task].code) +
                                ": no answers: " + judged.solution.verdict + "/" +
                                judged.solution.name + ", which gives them, failed on " +
                                test_code(*state.tests[test]) + ": " +
                                reason_of(judge, run, 0);
        break;
      }
    }
  }
  return kGoOn;
}

// The solutions that give the lower bound, under the wall limit of --timeout where the limit is
// still to be found; then the limit; then every other solution against it.
int run_in_order(Judge& judge) {
  for (int phase = 0; phase < 2; ++phase) {
    std::vector<size_t> which;
    std::vector<uint64_t> walls;
    for (size_t i = 0; i < judge.all.size(); ++i) {
      const Judged& judged = judge.all[i];
      const TaskState& state = judge.tasks[judged.solution.task];
      if (judged.answers || !judged.built.ok || state.answers_failed || !judged.runs.empty())
        continue;
      bool first = state.limit_given || judged.lower;
      if ((phase == 0) != first) continue;
      if (phase == 1 && state.limit_ms == 0) continue;  // no limit: they cannot be judged
      which.push_back(i);
      walls.push_back(phase == 0 && !state.limit_given
                          ? static_cast<uint64_t>(judge.options.timeout_ms)
                          : time_limit::wall_ms(judge.rule, state.limit_ms));
    }
    int code = run_solutions(judge, which, walls);
    if (code != kGoOn) return code;
    for (size_t task = 0; task < tasks::kCount; ++task) {
      if (judge.tasks[task].judged && !judge.tasks[task].answers_failed) settle_limit(judge, task);
    }
  }
  int code = remeasure(judge);
  if (code != kGoOn) return code;
  for (size_t task = 0; task < tasks::kCount; ++task) {
    if (judge.tasks[task].judged && !judge.tasks[task].answers_failed) settle_limit(judge, task);
  }
  return kGoOn;
}

// ---- The report -------------------------------------------------------------------------------

struct Verdicts {
  std::string summary;             // "AC, slowest 0.243 s on zum11", "WA on zum3"
  std::vector<std::string> unmet;  // the expectations it misses
  std::string detail;              // of its first test that is not AC
  std::string verdict;             // AC, WA, TLE, RTE or "does not compile"
  std::vector<solutions::Result> results;
};

Verdicts verdicts_of(const Judge& judge, const Judged& judged) {
  Verdicts verdicts;
  const TaskState& state = judge.tasks[judged.solution.task];
  if (!judged.built.ok) {
    verdicts.verdict = "does not compile";
    verdicts.summary = "does not compile, which meets no expectation";
    verdicts.unmet.push_back(verdicts.summary);
    verdicts.detail = judged.built.failure;
    return verdicts;
  }
  if (judged.runs.empty()) {
    verdicts.verdict = "not run";
    verdicts.summary = state.answers_failed ? "not run: the task has no answers"
                                            : "not run: the task has no time limit";
    verdicts.unmet.push_back(verdicts.summary);
    return verdicts;
  }
  for (size_t test = 0; test < judged.runs.size(); ++test) {
    const RunResult& run = judged.runs[test];
    if (run.own_failure.empty()) continue;
    verdicts.verdict = kOwnFailureCode;
    verdicts.summary = "testset failed on " + test_code(*state.tests[test]) +
                       ", which meets no expectation";
    verdicts.unmet.push_back(verdicts.summary);
    verdicts.detail = reason_of(judge, run, state.limit_ms);
    return verdicts;
  }
  size_t first_failure = judged.runs.size();
  size_t slowest = 0;
  for (size_t test = 0; test < judged.runs.size(); ++test) {
    uint8_t verdict = verdict_of(judged.runs[test], state.limit_ms);
    verdicts.results.push_back({state.test_names[test], verdict});
    if (verdict != solutions::kAccepted && first_failure == judged.runs.size())
      first_failure = test;
    if (judged.runs[test].time() > judged.runs[slowest].time()) slowest = test;
  }
  if (first_failure == judged.runs.size()) {
    verdicts.verdict = "AC";
    verdicts.summary = "AC, slowest " + time_limit::seconds(judged.runs[slowest].time()) + " on " +
                       test_code(*state.tests[slowest]);
  } else {
    const RunResult& run = judged.runs[first_failure];
    verdicts.verdict = solutions::verdict_code(verdict_of(run, state.limit_ms));
    verdicts.summary = verdicts.verdict + " on " + test_code(*state.tests[first_failure]);
    verdicts.detail = reason_of(judge, run, state.limit_ms);
  }
  verdicts.unmet = solutions::unmet(judged.rules, verdicts.results);
  return verdicts;
}

void print_indented(const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    report::line(stdout, "  " + text.substr(at, end - at));
    at = end + 1;
  }
}

// The table of one task: a row per solution, a column per test, each cell a verdict and a time.
void print_table(const Judge& judge, size_t task) {
  const TaskState& state = judge.tasks[task];
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"solution"});
  for (const manifest::Entry* entry : state.tests) rows[0].push_back(test_code(*entry));
  for (size_t i : state.solutions) {
    const Judged& judged = judge.all[i];
    // Shown as every line of the report shows it, so that the widths are those on the terminal.
    std::vector<std::string> row = {
        report::shown(judged.solution.verdict + "/" + judged.solution.name)};
    for (size_t test = 0; test < state.tests.size(); ++test) {
      if (test >= judged.runs.size() || !judged.built.ok) {
        row.push_back(judged.built.ok ? "-" : "CE");
        continue;
      }
      const RunResult& run = judged.runs[test];
      row.push_back(verdict_text(run, state.limit_ms) + ":" +
                    time_limit::seconds_in_table(run.time()));
    }
    rows.push_back(row);
  }
  std::vector<size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (size_t column = 0; column < row.size(); ++column) {
      widths[column] = std::max(widths[column], row[column].size());
    }
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t column = 0; column < row.size(); ++column) {
      std::string cell = row[column];
      if (column + 1 < row.size()) cell.resize(widths[column] + 2, ' ');
      line += cell;
    }
    std::printf("%s\n", line.c_str());
  }
}

json::Object solution_object(const Judge& judge, const Judged& judged, const Verdicts& verdicts) {
  const TaskState& state = judge.tasks[judged.solution.task];
  std::vector<json::Object> runs;
  for (size_t test = 0; test < judged.runs.size(); ++test) {
    const RunResult& run = judged.runs[test];
    json::Object object;
    object.add("test", test_code(*state.tests[test]))
        .add("name", state.test_names[test])
        .add("verdict", verdict_text(run, state.limit_ms))
        .add("time_ms", run.time())
        .add("cpu_ms", static_cast<uint64_t>(std::max<int64_t>(run.cpu_ms, 0)))
        .add("wall_ms", static_cast<uint64_t>(std::max<int64_t>(run.wall_ms, 0)))
        .add("measured_again", run.remeasured);
    if (verdict_of(run, state.limit_ms) != solutions::kAccepted || !run.own_failure.empty()) {
      object.add("detail", reason_of(judge, run, state.limit_ms));
    }
    runs.push_back(object);
  }
  json::Object object;
  object.add("task", tasks::kTasks[judged.solution.task].code)
      .add("solution", judged.solution.verdict + "/" + judged.solution.name)
      .add("language", judged.built.language_text)
      .add("verdict", verdicts.verdict)
      .add("as_expected", verdicts.unmet.empty())
      .add("unmet", verdicts.unmet);
  if (!judged.built.ok) object.add("build", judged.built.failure);
  object.add("runs", runs);
  return object;
}

// Every task's report, and whether all went as expected.
bool print_report(const Judge& judge, std::vector<json::Object>* limits, size_t* expected) {
  bool good = true;
  *expected = 0;
  for (size_t task = 0; task < tasks::kCount; ++task) {
    const TaskState& state = judge.tasks[task];
    if (!state.judged) continue;
    const char* code = tasks::kTasks[task].code;
    if (!judge.options.json) {
      if (!state.answers_from.empty()) report::line(stdout, state.answers_from);
      if (state.answers_failed) report::line(stdout, state.answers_failure);
      print_table(judge, task);
    }
    good = good && !state.answers_failed && !state.limit_failed;
    for (size_t i : state.solutions) {
      const Judged& judged = judge.all[i];
      Verdicts verdicts = verdicts_of(judge, judged);
      if (verdicts.unmet.empty()) ++*expected;
      good = good && verdicts.unmet.empty();
      if (judge.options.json) {
        std::printf("%s\n", solution_object(judge, judged, verdicts).text().c_str());
        continue;
      }
      std::string line = label(judged) + " (" + judged.built.language_text + "): ";
      if (verdicts.unmet.empty()) {
        line += verdicts.summary + ", as expected";
      } else {
        for (size_t u = 0; u < verdicts.unmet.size(); ++u) {
          line += (u == 0 ? "" : "; ") + verdicts.unmet[u];
        }
      }
      report::line(stdout, line);
      if (!verdicts.detail.empty() && (!verdicts.unmet.empty() || verdicts.verdict != "AC")) {
        print_indented(verdicts.detail);
      }
    }
    std::string limit = state.answers_failed ? "" : limit_line(judge, task);
    if (!judge.options.json && !limit.empty()) report::line(stdout, limit);
    std::vector<std::string> problems;
    for (const std::string& problem : state.limit_problems) {
      problems.push_back(std::string(code) + ": " + problem);
      if (!judge.options.json) report::line(stdout, problems.back());
    }
    json::Object object;
    object.add("task", code)
        .add("time_limit_ms", state.limit_ms)
        .add("given", state.limit_given)
        .add("line", limit)
        .add("problems", problems);
    if (state.answers_failed) object.add("answers", state.answers_failure);
    limits->push_back(object);
  }
  return good;
}

// The set proved again, after every run: a solution that changed an input is caught here.
std::vector<std::string> prove_again(int set_dir) {
  std::vector<std::string> problems;
  for (const manifest::Entry& entry : manifest::entries()) {
    proof::FileProof proof = proof::prove(entry, set_dir);
    if (proof.state != proof::State::kMatches) {
      problems.push_back(std::string(entry.name) +
                         " no longer matches the manifest: a solution changed the set");
    }
  }
  return problems;
}

// The cores the runs are pinned to, one per slot: those this process may use, but the last,
// which is kept free for testset and the system.
std::vector<int> slots_of(unsigned jobs) {
  std::vector<int> cores = sys::usable_cores();
  if (cores.size() >= 2) cores.pop_back();
  if (cores.empty()) cores.push_back(-1);
  if (jobs != 0 && jobs < cores.size()) cores.resize(jobs);
  return cores;
}

}  // namespace

int run(const Options& options, int set_dir, Outcome* outcome) {
  Judge judge(options, outcome);
  judge.set_dir = set_dir;
  judge.rule = {options.ac_to_time_limit, options.time_limit_to_tle, options.resolution_ms};
  judge.cores = slots_of(options.jobs);
  judge.progress = sys::is_terminal(stderr);
  for (Task& task : outcome->tasks) {
    task.resolution_ms = options.resolution_ms;
    task.ac_to_time_limit = static_cast<double>(options.ac_to_time_limit) / 1000;
    task.time_limit_to_tle = static_cast<double>(options.time_limit_to_tle) / 1000;
    task.defaults = options.time_defaults;
  }
  for (int (*step)(Judge&) : {find_solutions, make_work, make_inputs, build}) {
    int code = step(judge);
    if (code != kGoOn) return code;
  }
  // Every test of every solution that built, for the progress line; the runs measured again
  // are added when they are known.
  for (const Judged& judged : judge.all) {
    if (judged.built.ok) judge.runs_total += judge.tasks[judged.solution.task].tests.size();
  }
  for (int (*step)(Judge&) : {make_answers, run_in_order}) {
    int code = step(judge);
    if (code != kGoOn) return code;
  }
  if (judge.progress) std::fprintf(stderr, "\r\033[K");
  for (size_t task = 0; task < tasks::kCount; ++task) {
    outcome->tasks[task].time_limit_ms = judge.tasks[task].limit_ms;
  }
  std::vector<json::Object> limits;
  size_t expected = 0;
  bool good = print_report(judge, &limits, &expected);
  std::vector<std::string> problems = prove_again(set_dir);
  for (const std::string& line : judge.not_ended) {
    problems.push_back("a run left a process that cannot be ended: " + line);
  }
  good = good && problems.empty();
  int code = good ? command_line::kExitGood : command_line::kExitDiffers;
  // Where testset failed every run it made (no folder, no output file for any), nothing could
  // run at all, which testset ends with 2 wherever the system refuses what it needs.
  size_t runs = 0, own_failures = 0;
  for (const Judged& judged : judge.all) {
    for (const RunResult& one : judged.runs) {
      ++runs;
      own_failures += !one.own_failure.empty();
    }
  }
  if (runs != 0 && own_failures == runs) code = command_line::kExitCannotRun;
  std::string summary = std::to_string(judge.all.size()) +
                        (judge.all.size() == 1 ? " solution, " : " solutions, ") +
                        std::to_string(expected) + " as expected";
  if (options.json) {
    std::printf("%s\n", json::Object()
                            .add("summary", kCommand)
                            .add("ok", good)
                            .add("exit_code", static_cast<uint64_t>(code))
                            .add("solutions", static_cast<uint64_t>(judge.all.size()))
                            .add("as_expected", static_cast<uint64_t>(expected))
                            .add("limits", limits)
                            .add("problems", problems)
                            .text()
                            .c_str());
  } else {
    for (const std::string& problem : problems) report::line(stdout, problem);
    std::printf("%s\n", summary.c_str());
  }
  return code;
}

int command(const Options& options) {
  // Bad use is told before the set is written: the solutions are found and read first.
  {
    Outcome outcome;
    Judge check(options, &outcome);
    int code = find_solutions(check);
    if (code != kGoOn) return code;
  }
  std::string why;
  files::Held temp;
  std::string private_name;
  files::Held set;
  std::vector<proof::FileProof> proofs;
  if (options.dir_given) {
    set = files::open_folder(options.dir, false, &why);
    if (!set.ok())
      return report::stopped(kCommand, options.json, command_line::kExitCannotRun, why);
    for (const manifest::Entry& entry : manifest::entries()) {
      proofs.push_back(proof::prove(entry, set.fd()));
    }
  } else {
    programs::Generators generators;
    if (!programs::find_generators(options.where, &generators, &why)) {
      return report::stopped(kCommand, options.json, command_line::kExitCannotRun, why);
    }
    temp = files::open_folder(sys::temp_root(), false, &why);
    if (temp.ok()) set = files::make_private_folder(temp.fd(), "testset-set.", &private_name, &why);
    if (!set.ok()) {
      return report::stopped(kCommand, options.json, command_line::kExitCannotRun,
                             "cannot make a private folder: " + why);
    }
    bool stopped = false;
    proofs = programs::write_set(generators, set.fd(), &stopped);
    if (stopped) {
      set = files::Held();
      files::remove_tree(temp.fd(), private_name.c_str(), &why);
      return report::stopped(kCommand, options.json, command_line::kExitInterrupted, "interrupted");
    }
  }
  report::Counts counts = report::count(proofs);
  int code = command_line::kExitDiffers;
  if (!report::all_good(counts)) {
    for (const proof::FileProof& proof : proofs) {
      if (proof.state != proof::State::kMatches || proof.check.verdict != layout::Verdict::kGood) {
        report::file(stdout, proof, options.json);
      }
    }
    std::string text = "the set does not prove: " +
                       report::summary_text(options.dir_given ? "checked" : "written", counts) +
                       "; nothing is judged";
    report::stopped(kCommand, options.json, command_line::kExitDiffers, text);
  } else {
    Outcome outcome;
    code = run(options, set.fd(), &outcome);
  }
  if (!private_name.empty()) {
    set = files::Held();
    files::remove_tree(temp.fd(), private_name.c_str(), &why);
  }
  return code;
}

}  // namespace judge
