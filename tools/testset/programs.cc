// Running the generators on the pool of children. A generator says nothing on success and one
// failure line otherwise, which the pool reads from its standard output and error as it comes.
#include "tools/testset/programs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include "pairs/pairs.h"
#include "tools/files.h"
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

// The start of the name of the private folder that a run of a task that shares its scratch file
// gets in the folder of the set.
constexpr char kPrivatePrefix[] = ".testset-write.";

// A generator's run on the pool, with what it said; for a task that shares its scratch file,
// the private folder in the set's folder that it runs in.
struct Running {
  size_t entry = 0;
  sys::Tail said;
  files::Held folder;  // not ok for a run in the set's folder itself
  std::string folder_name;
};

std::string run_name(const manifest::Entry& entry) {
  return std::string(tasks::kTasks[entry.task].program) + " " + std::to_string(entry.test);
}

// Makes the private folder of a run in dir, and moves into it whatever has the test's name in
// dir, so that the generator meets it there as it would have met it in dir: a file of the set
// to write over, or something it refuses. false with the reason in error, and busy set when the
// system had no descriptor for the folder.
bool make_private(int dir, const manifest::Entry& entry, Running* run, std::string* error,
                  bool* busy) {
  run->folder = files::make_private_folder(dir, kPrivatePrefix, &run->folder_name, error);
  if (!run->folder.ok()) {
    // Out of descriptors, which a run that ends gives back (the folder, made but not opened,
    // is gone again).
    *busy = error->ends_with(files::reason(EMFILE)) || error->ends_with(files::reason(ENFILE));
    *error = "cannot make a folder for " + run_name(entry) + ": " + *error;
    return false;
  }
  // The folder is new, so the move replaces nothing; a name that went meanwhile is no fault.
  if (!files::rename(dir, entry.name, run->folder.fd(), entry.name, false, error) &&
      files::kind_of(dir, entry.name) != files::Kind::kMissing) {
    *error = std::string("cannot move ") + entry.name + " into " + run->folder_name + ": " + *error;
    std::string ignored;
    run->folder = files::Held();
    files::remove(dir, run->folder_name.c_str(), true, &ignored);
    return false;
  }
  return true;
}

// Moves what a run left under the test's name in its private folder back into dir, and the
// scratch file if it left one, replacing nothing, then removes the folder. A scratch file that
// finds one in dir goes with the folder. false when the test's file cannot go back (another
// took its name meanwhile); left is then set, as when the folder cannot be removed, to a line
// that names the folder, which stays. An empty folder is removed without a descriptor, which
// may be the last one; one that is not is emptied through the folder held, and its name removed
// only once empty, since in a shared DIR someone may have moved the folder away meanwhile and
// renamed a folder of the setter's to its name.
bool finish_private(int dir, const manifest::Entry& entry, Running* run, Left* left) {
  int folder = run->folder.fd();
  std::string why;
  bool back = files::kind_of(folder, entry.name) == files::Kind::kMissing ||
              files::rename(folder, entry.name, dir, entry.name, false, &why);
  if (files::kind_of(folder, pairs::kScratchName) != files::Kind::kMissing) {
    left->scratch = true;
    std::string ignored;
    files::rename(folder, pairs::kScratchName, dir, pairs::kScratchName, false, &ignored);
  }
  if (!back) {
    left->folders.push_back(run->folder_name + " is left, with " + entry.name +
                            ", which cannot go back: " + why);
  } else if (!files::remove(dir, run->folder_name.c_str(), true, &why) &&
             (!files::remove_all_in(folder, &why) ||
              !files::remove(dir, run->folder_name.c_str(), true, &why))) {
    left->folders.push_back(run->folder_name + " is left: " + why);
  }
  run->folder = files::Held();
  return back;
}

// Starts one run; 0 with the reason in error.
int start(const Generators& generators, const manifest::Entry& entry, int dir, Running* run,
          std::string* error, bool* busy = nullptr) {
  sys::Start how;
  how.argv = generators.run_with;
  how.argv.push_back(generators.path[entry.task]);
  how.argv.push_back(std::to_string(entry.test));
  how.dir = run->folder.ok() ? run->folder.fd() : dir;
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
  std::string note = run_name(entry) + ": " + sys::how_it_ended(ended);
  return said.empty() ? note : note + ": " + said;
}

// What testview says on standard output, less the lines of the files it found good and the line
// of its page, which names the handed folder only as testview sees it: what is left are the
// lines of the files it did not draw, which many good ones before them cannot push out of sight.
class ViewLines final : public sys::Reader {
 public:
  bool take(std::string_view bytes) override {
    for (char byte : bytes) {
      if (byte != '\n') {
        if (line_.size() < kLongest) line_ += byte;
        continue;
      }
      keep_line();
    }
    return true;
  }

  // The last lines kept, at most lines of them, each line end a blank.
  std::string last_lines(size_t lines) {
    keep_line();
    return kept_.last_lines(lines, true);
  }

 private:
  static constexpr size_t kLongest = 1000;

  void keep_line() {
    static const std::string page = "/dev/fd/" + std::to_string(sys::kHandedFd) + "/index.html: ";
    if (!line_.empty() && line_.find(": ok: ") == std::string::npos &&
        line_.compare(0, page.size(), page) != 0) {
      kept_.take(line_ + "\n");
    }
    line_.clear();
  }

  std::string line_;
  sys::Tail kept_;
};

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
                                        std::string* refused, Left* left) {
  std::span<const manifest::Entry> entries = manifest::entries();
  std::vector<proof::FileProof> proofs(entries.size());
  Left own_left;
  if (left == nullptr) left = &own_left;
  // Each run of a task that shares its scratch file has a private folder, so that all run at
  // once. They take longest, the largest test most, and start first, largest first, so that
  // the longest run never waits for a free core and every other file is proved meanwhile.
  std::vector<size_t> ready;
  for (size_t task = 0; task < tasks::kCount; ++task) {
    if (!tasks::kTasks[task].shares_scratch) continue;
    for (size_t i = entries.size(); i-- > 0;) {
      if (entries[i].task == task) ready.push_back(i);
    }
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!tasks::kTasks[entries[i].task].shares_scratch) ready.push_back(i);
  }
  size_t most = std::thread::hardware_concurrency();
  if (most < 2) most = 2;

  std::map<int, std::unique_ptr<Running>> running;  // by the pool's number of the child
  size_t next_ready = 0;
  *interrupted = false;
  auto not_written = [&](size_t index, const std::string& note) {
    proofs[index].entry = &entries[index];
    proofs[index].state = proof::State::kNotWritten;
    proofs[index].note = note;
  };
  // Runs the system refused for want of resources while others ran: started first, once one
  // has ended, and no more at once than ran then. A run that cannot start otherwise gets its
  // proof filled in.
  std::vector<size_t> waiting;
  std::string refusal;
  auto start_next = [&](size_t index) {
    auto run = std::make_unique<Running>();
    run->entry = index;
    std::string error;
    bool busy = false;
    int child = 0;
    if (refusal.empty() && (!tasks::kTasks[entries[index].task].shares_scratch ||
                            make_private(dir, entries[index], run.get(), &error, &busy))) {
      child = start(generators, entries[index], dir, run.get(), &error, &busy);
      if (child == 0 && run->folder.ok()) finish_private(dir, entries[index], run.get(), left);
    }
    if (child == 0 && busy && !running.empty()) {
      waiting.push_back(index);
      most = running.size();
      return;
    }
    if (child == 0 && busy) refusal = error;
    if (child == 0) {
      not_written(index, error);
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
      // What the runs that were ended leave goes back as a run that failed leaves it.
      for (auto& [child, run] : running) {
        if (run->folder.ok()) finish_private(dir, entries[run->entry], run.get(), left);
      }
      break;
    }
    auto found = running.find(ended.child);
    if (found == running.end()) continue;
    std::unique_ptr<Running> run = std::move(found->second);
    running.erase(found);
    const manifest::Entry& entry = entries[run->entry];
    // The run's folder goes first: what it held comes back to DIR, and its descriptor is free
    // for the next run.
    std::string failure = failure_of(entry, ended, *run);
    std::string folder_name = run->folder_name;
    if (run->folder.ok() && !finish_private(dir, entry, run.get(), left) && failure.empty()) {
      failure = "written, but left in " + folder_name;
    }
    start_waiting();
    while (running.size() < most && next_ready < ready.size() && waiting.empty()) {
      start_next(ready[next_ready++]);
    }
    if (failure.empty()) {
      proofs[run->entry] = proof::prove(entry, dir);
    } else {
      not_written(run->entry, failure);
    }
  }
  // An interrupt that came while the last file was proved, when no run was left to wait for,
  // stops the set as one seen in the wait does, and is not taken for a file that cannot be read.
  if (sys::interrupted()) *interrupted = true;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (proofs[i].entry == nullptr) not_written(i, *interrupted ? "not run: interrupted" : "not run");
  }
  if (refused != nullptr) *refused = refusal;
  return proofs;
}

Drawn draw(const Where& where, int set, int view, std::string* note) {
  std::string error;
  std::string testview = find(Where(), "testview", &error);
  if (testview.empty() && !where.dir.empty()) testview = find(where, "testview", &error);
  if (testview.empty()) {
    *note = "testview is neither beside testset, " +
            (where.dir.empty() ? std::string() : "in " + where.dir + ", ") +
            "nor on the PATH (it is built where libpng is found: apt-get install libpng-dev)";
    return Drawn::kNoTestview;
  }
  sys::Start how;
  // Only the plain files of the set are read, so that one swapped for a FIFO or a link since its
  // proof is refused rather than waited on or followed.
  how.argv = {testview, "--out-fd", std::to_string(sys::kHandedFd), "--plain-files"};
  for (const manifest::Entry& entry : manifest::entries()) how.argv.push_back(entry.name);
  how.dir = set;
  how.handed = view;
  ViewLines lines;
  sys::Tail errors;
  how.output = &lines;
  how.errors = &errors;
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
  // What testview said of its failure, when it said anything before it ended.
  std::string said_last = errors.last_lines(5, true);
  std::string files_left = lines.last_lines(5);
  if (!said_last.empty() && !files_left.empty()) said_last += " ";
  said_last += files_left;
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
