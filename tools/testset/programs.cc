// Running the generators. Each run's standard output and error go to an unnamed file, read once
// it has ended: a generator says nothing on success and one failure line otherwise.
#include "tools/testset/programs.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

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

// The output of an ended run, one line without its line end.
std::string said(std::FILE* output) {
  std::string text;
  std::rewind(output);
  int c;
  while ((c = std::fgetc(output)) != EOF) text += static_cast<char>(c);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (char& byte : text) {
    if (byte == '\n' || byte == '\r') byte = ' ';
  }
  return text;
}

struct Running {
  int pid = 0;
  const manifest::Entry* entry = nullptr;
  std::FILE* output = nullptr;
};

std::vector<std::string> command_of(const Generators& generators, const manifest::Entry& entry) {
  std::vector<std::string> argv = generators.run_with;
  argv.push_back(generators.path[entry.task]);
  argv.push_back(std::to_string(entry.test));
  return argv;
}

// Starts one run; false with the proof of the failure filled in.
bool start(const Generators& generators, const manifest::Entry& entry, const std::string& dir,
           Running* run, proof::FileProof* failed) {
  run->entry = &entry;
  run->output = std::tmpfile();
  sys::Spawn how;
  how.argv = command_of(generators, entry);
  how.dir = dir;
  if (run->output != nullptr) {
    how.output = fileno(run->output);
    how.errors = how.output;
  }
  std::string error;
  run->pid = sys::spawn(how, &error);
  if (run->pid < 0) {
    failed->entry = &entry;
    failed->state = proof::State::kNotWritten;
    failed->note = "cannot start " + how.argv[0] + ": " + error;
    if (run->output != nullptr) std::fclose(run->output);
    return false;
  }
  return true;
}

// What an ended run left: the proof of its file, or why it wrote none.
proof::FileProof finish(const Running& run, const sys::Ended& ended, const std::string& dir) {
  std::string output = run.output != nullptr ? said(run.output) : "";
  if (run.output != nullptr) std::fclose(run.output);
  const char* program = tasks::kTasks[run.entry->task].program;
  if (ended.exit_code != 0 || !output.empty()) {
    proof::FileProof failed;
    failed.entry = run.entry;
    failed.state = proof::State::kNotWritten;
    std::string how = ended.exit_code >= 0 ? "ended with " + std::to_string(ended.exit_code)
                                           : "was killed by signal " + std::to_string(ended.signal);
    failed.note = std::string(program) + " " + std::to_string(run.entry->test) + " " + how;
    if (!output.empty()) failed.note += ": " + output;
    return failed;
  }
  return proof::prove(*run.entry, (fs::path(dir) / run.entry->name).string());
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

std::vector<proof::FileProof> write_set(const Generators& generators, const std::string& dir,
                                        bool* interrupted) {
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

  std::vector<Running> running;
  size_t next_ready = 0;
  *interrupted = false;
  // A run that cannot start gets its proof filled in; a chain stops there, since the next run
  // would meet the same.
  auto start_next = [&](size_t index) {
    Running run;
    if (start(generators, entries[index], dir, &run, &proofs[index])) running.push_back(run);
  };
  while (true) {
    while (!*interrupted && running.size() < most && next_ready < ready.size()) {
      start_next(ready[next_ready++]);
    }
    if (running.empty()) break;
    sys::Ended ended;
    if (sys::wait_child(-1, &ended) == sys::Wait::kInterrupted) {
      *interrupted = true;
      continue;  // the runs that are under way end by themselves
    }
    size_t at = 0;
    while (at < running.size() && running[at].pid != ended.pid) ++at;
    if (at == running.size()) continue;
    Running run = running[at];
    running.erase(running.begin() + static_cast<std::ptrdiff_t>(at));
    size_t index = static_cast<size_t>(run.entry - entries.data());
    // The next of the chain at once, in the place this run leaves, before any other and before
    // this file is proved, so that the longest chain never waits.
    for (auto& chain : chains) {
      if (!chain.empty() && entries[chain.front()].task == run.entry->task && !*interrupted) {
        start_next(chain.front());
        chain.erase(chain.begin());
      }
    }
    while (!*interrupted && running.size() < most && next_ready < ready.size()) {
      start_next(ready[next_ready++]);
    }
    proofs[index] = finish(run, ended, dir);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (proofs[i].entry == nullptr) {
      proofs[i].entry = &entries[i];
      proofs[i].state = proof::State::kNotWritten;
      proofs[i].note = *interrupted ? "not run: interrupted" : "not run";
    }
  }
  return proofs;
}

Drawn draw(const Where& where, const std::string& dir, const std::string& view, std::string* note) {
  std::string error;
  std::string testview = find(Where(), "testview", &error);
  if (testview.empty() && !where.dir.empty()) testview = find(where, "testview", &error);
  if (testview.empty()) {
    *note =
        "testview is neither beside testset nor on the PATH (it is built where libpng is "
        "found: apt-get install libpng-dev)";
    return Drawn::kNoTestview;
  }
  sys::Spawn how;
  how.argv = {testview, "--out", view};
  for (const manifest::Entry& entry : manifest::entries()) how.argv.push_back(entry.name);
  how.dir = dir;
  std::FILE* output = std::tmpfile();
  if (output != nullptr) {
    how.output = fileno(output);
    how.errors = how.output;
  }
  int pid = sys::spawn(how, &error);
  sys::Ended ended;
  while (pid > 0 && (sys::wait_child(-1, &ended) != sys::Wait::kEnded || ended.pid != pid)) {
  }
  bool drawn = pid > 0 && ended.exit_code == 0;
  if (!drawn) {
    *note = "testview " + (pid < 0 ? error : "ended with " + std::to_string(ended.exit_code));
    if (output != nullptr) *note += ": " + said(output);
  }
  if (output != nullptr) std::fclose(output);
  return drawn ? Drawn::kDrawn : Drawn::kFailed;
}

bool write_one(const Generators& generators, const manifest::Entry& entry, const std::string& dir,
               std::string* error) {
  Running run;
  proof::FileProof failed;
  if (!start(generators, entry, dir, &run, &failed)) {
    *error = failed.note;
    return false;
  }
  sys::Ended ended;
  while (sys::wait_child(-1, &ended) != sys::Wait::kEnded || ended.pid != run.pid) {
  }
  proof::FileProof proof = finish(run, ended, dir);
  if (proof.state == proof::State::kNotWritten) {
    *error = proof.note;
    return false;
  }
  return true;
}

}  // namespace programs
