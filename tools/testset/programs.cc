// Running the generators on the pool of children. A generator says nothing on success and one
// failure line otherwise, which the pool reads from its standard output and error as it comes.
#include "tools/testset/programs.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

#include "tools/testset/report.h"
#include "tools/testset/system.h"

namespace programs {
namespace {

namespace fs = std::filesystem;

bool is_program(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// DIR/NAME, else DIR/NAME.exe, the name of a Windows build run under an emulator. Absolute,
// since the programs run in another folder than ours.
std::string in_dir(const fs::path& dir, const char* name) {
  for (const char* suffix : {"", ".exe"}) {
    fs::path candidate = dir / (std::string(name) + suffix);
    std::error_code error;
    if (is_program(candidate)) return fs::absolute(candidate, error).lexically_normal().string();
  }
  return "";
}

std::string on_path(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string found = in_dir(dir.empty() ? "." : dir, name);
    if (!found.empty()) return found;
    start = end + 1;
  }
  return "";
}

// One line on standard error for each process that could not be ended.
void say_not_ended(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) report::line(stderr, "testset: " + line);
}

// A generator's run on the pool, with what it said.
struct Running {
  size_t entry = 0;
  sys::Tail said;
};

// Starts one run; 0 with the reason in error.
int start(const Generators& generators, const manifest::Entry& entry, int dir, Running* run,
          std::string* error, bool* busy = nullptr) {
  sys::Start how;
  how.argv = generators.run_with;
  how.argv.push_back(generators.path[entry.task]);
  how.argv.push_back(std::to_string(entry.test));
  how.dir = dir;
  how.output = &run->said;
  how.errors = &run->said;
  int child = sys::start(how, error, busy);
  if (child == 0) *error = "cannot start " + how.argv[0] + ": " + *error;
  return child;
}

// Why a run that ended wrote no good file; empty when it ended well and said nothing.
std::string failure_of(const manifest::Entry& entry, const sys::Ended& ended, const Running& run) {
  std::string said = run.said.last_lines(10, true);
  if (ended.exit_code == 0 && said.empty()) return "";
  std::string note = std::string(tasks::kTasks[entry.task].program) + " " +
                     std::to_string(entry.test) + ": " + sys::how_it_ended(ended);
  return said.empty() ? note : note + ": " + said;
}

}  // namespace

std::string find(const Where& where, const char* name, std::string* error) {
  if (!where.dir.empty()) {
    std::string found = in_dir(where.dir, name);
    if (found.empty()) *error = std::string(name) + " is not in " + where.dir;
    return found;
  }
  std::string own = sys::own_path();
  if (!own.empty()) {
    std::string found = in_dir(fs::path(own).parent_path(), name);
    if (!found.empty()) return found;
  }
  std::string found = on_path(name);
  if (found.empty()) {
    *error = std::string(name) +
             " is neither beside testset nor on the PATH; --programs DIR "
             "names its folder";
  }
  return found;
}

bool find_generators(const Where& where, Generators* found, std::string* error) {
  for (size_t task = 0; task < tasks::kCount; ++task) {
    found->path[task] = find(where, tasks::kTasks[task].program, error);
    if (found->path[task].empty()) return false;
  }
  found->run_with = where.run_with;
  if (!found->run_with.empty() && found->run_with[0].find('/') != std::string::npos) {
    std::error_code absolute_error;
    found->run_with[0] = fs::absolute(found->run_with[0], absolute_error).string();
  } else if (!found->run_with.empty()) {
    std::string emulator = on_path(found->run_with[0].c_str());
    if (emulator.empty()) {
      *error = "the command of --run-with, " + found->run_with[0] + ", is not on the PATH";
      return false;
    }
    found->run_with[0] = emulator;
  }
  return true;
}

std::vector<proof::FileProof> write_set(const Generators& generators, int dir, bool* interrupted,
                                        std::string* refused) {
  std::span<const manifest::Entry> entries = manifest::entries();
  std::vector<proof::FileProof> proofs(entries.size());
  // Runs that share a scratch file wait for the one before. Such a chain starts first, since
  // it takes longest, and with its largest test, whose proof then goes on while the smaller
  // ones run: bench/testset gave 0.46 s for the whole set with zum4.in first and 0.37 s with
  // zum11.in first, with the same generators.
  std::vector<size_t> ready;
  std::vector<std::vector<size_t>> chains;
  for (size_t task = 0; task < tasks::kCount; ++task) {
    if (!tasks::kTasks[task].shares_scratch) continue;
    chains.emplace_back();
    for (size_t i = entries.size(); i-- > 0;) {
      if (entries[i].task == task) chains.back().push_back(i);
    }
  }
  for (auto& chain : chains) {
    ready.push_back(chain.front());
    chain.erase(chain.begin());
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!tasks::kTasks[entries[i].task].shares_scratch) ready.push_back(i);
  }
  size_t most = std::thread::hardware_concurrency();
  if (most < 2) most = 2;

  std::map<int, std::unique_ptr<Running>> running;  // by the pool's number of the child
  size_t next_ready = 0;
  *interrupted = false;
  // A run that cannot start gets its proof filled in; a chain stops there, since the next run
  // would meet the same.
  // Runs the system refused for want of resources while others ran: started first, once one
  // has ended, and no more at once than ran then.
  std::vector<size_t> waiting;
  std::string refusal;
  auto start_next = [&](size_t index) {
    auto run = std::make_unique<Running>();
    run->entry = index;
    std::string error;
    bool busy = false;
    int child = refusal.empty() ? start(generators, entries[index], dir, run.get(), &error, &busy)
                                : 0;
    if (child == 0 && busy && !running.empty()) {
      waiting.push_back(index);
      most = running.size();
      return;
    }
    if (child == 0 && busy) refusal = error;
    if (child == 0) {
      proofs[index].entry = &entries[index];
      proofs[index].state = proof::State::kNotWritten;
      proofs[index].note = error;
      return;
    }
    running[child] = std::move(run);
  };
  auto start_waiting = [&] {
    std::vector<size_t> again;
    again.swap(waiting);
    for (size_t index : again) start_next(index);
  };
  while (true) {
    start_waiting();
    while (running.size() < most && next_ready < ready.size() && waiting.empty()) {
      start_next(ready[next_ready++]);
    }
    if (running.empty() && waiting.empty()) break;
    if (running.empty()) continue;
    sys::Ended ended;
    sys::Wait outcome = sys::wait(&ended);
    if (outcome != sys::Wait::kEnded) {
      *interrupted = true;
      say_not_ended(sys::end_all());
      break;
    }
    auto found = running.find(ended.child);
    if (found == running.end()) continue;
    std::unique_ptr<Running> run = std::move(found->second);
    running.erase(found);
    const manifest::Entry& entry = entries[run->entry];
    // The next of the chain at once, in the place this run leaves, before any other and before
    // this file is proved, so that the longest chain never waits.
    start_waiting();
    for (auto& chain : chains) {
      if (!chain.empty() && entries[chain.front()].task == entry.task) {
        start_next(chain.front());
        chain.erase(chain.begin());
      }
    }
    while (running.size() < most && next_ready < ready.size() && waiting.empty()) {
      start_next(ready[next_ready++]);
    }
    std::string failure = failure_of(entry, ended, *run);
    if (failure.empty()) {
      proofs[run->entry] = proof::prove(entry, dir);
    } else {
      proofs[run->entry].entry = &entry;
      proofs[run->entry].state = proof::State::kNotWritten;
      proofs[run->entry].note = failure;
    }
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (proofs[i].entry == nullptr) {
      proofs[i].entry = &entries[i];
      proofs[i].state = proof::State::kNotWritten;
      proofs[i].note = *interrupted ? "not run: interrupted" : "not run";
    }
  }
  if (refused != nullptr) *refused = refusal;
  return proofs;
}

Drawn draw(const Where& where, int set, int view, std::string* note) {
  std::string error;
  std::string testview = find(Where(), "testview", &error);
  if (testview.empty() && !where.dir.empty()) testview = find(where, "testview", &error);
  if (testview.empty()) {
    *note =
        "testview is neither beside testset nor on the PATH (it is built where libpng is "
        "found: apt-get install libpng-dev)";
    return Drawn::kNoTestview;
  }
  sys::Start how;
  how.argv = {testview, "--out-fd", std::to_string(sys::kHandedFd)};
  for (const manifest::Entry& entry : manifest::entries()) how.argv.push_back(entry.name);
  how.dir = set;
  how.handed = view;
  sys::Tail said;
  how.output = &said;
  how.errors = &said;
  int child = sys::start(how, &error);
  sys::Ended ended;
  sys::Wait outcome = sys::Wait::kNoChild;
  while (child != 0 && (outcome = sys::wait(&ended)) == sys::Wait::kEnded && ended.child != child) {
  }
  if (child != 0 && outcome != sys::Wait::kEnded) {
    say_not_ended(sys::end_all());
    *note = "testview was stopped: interrupted";
    return Drawn::kFailed;
  }
  if (child != 0 && ended.exit_code == 0 && ended.signal == 0) return Drawn::kDrawn;
  if (child == 0) {
    *note = "cannot start " + testview + ": " + error;
    return Drawn::kFailed;
  }
  // What testview said last, when it said anything before it ended.
  std::string said_last = said.last_lines(10, true);
  *note = "testview: " + sys::how_it_ended(ended) + (said_last.empty() ? "" : ": " + said_last);
  return Drawn::kFailed;
}

bool write_one(const Generators& generators, const manifest::Entry& entry, int dir,
               std::string* error) {
  Running run;
  int child = start(generators, entry, dir, &run, error);
  if (child == 0) return false;
  sys::Ended ended;
  sys::Wait outcome = sys::Wait::kNoChild;
  while ((outcome = sys::wait(&ended)) == sys::Wait::kEnded && ended.child != child) {
  }
  if (outcome != sys::Wait::kEnded) {
    say_not_ended(sys::end_all());
    *error = "interrupted";
    return false;
  }
  *error = failure_of(entry, ended, run);
  return error->empty();
}

}  // namespace programs
