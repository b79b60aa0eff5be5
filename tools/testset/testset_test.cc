// testset as a setter runs it: the whole set written and proved, a folder of planted faults
// verified, and every format packed with small solutions of the test's own, its validator built
// by its own build script and run as a judge runs it, and packages that must survive a pack.
// Then testset as a hostile folder and a careless setter meet it: links, FIFOs, huge files, a
// full disk, a solution that leaves a process behind, two packs at once.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fuse.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef TESTSET_ZIPS
#include <zip.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string name;  // jat1.in
  std::string task;  // jat
  int test;
};

// The files of the manifest in test order: the tasks as the README lists them, each by number.
// The codes of the tasks in test order.
std::vector<const char*> task_codes() {
  std::vector<const char*> codes;
  for (const harness::Program& program : harness::kPrograms) codes.push_back(program.task_code);
  return codes;
}

// Every file of the manifest in test order, as the harness reads it: the tasks in their order,
// the numbers of each rising.
std::vector<Entry> manifest_entries() {
  std::vector<Entry> entries;
  for (const harness::Program& program : harness::kPrograms) {
    for (int test : harness::tests_of(program)) {
      entries.push_back({harness::test_file(program, test), program.task_code, test});
    }
  }
  return entries;
}

// testset with its standard error joined to standard output, in dir.
harness::Outcome testset(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" 2>&1", TESTSET});
  return harness::run("/bin/sh", harness::Run::in(dir, args));
}

// testset with the file calls of the fault seam (tools/testset/file_seam.cc), on plan.
harness::Outcome testset_seamed(const std::string& dir, const std::string& plan,
                                std::vector<std::string> args) {
  args.insert(
      args.begin(),
      {"-c", "TESTSET_FILE_FAULTS=$1; export TESTSET_FILE_FAULTS; shift; exec \"$0\" \"$@\" 2>&1",
       TESTSET_SEAM, plan});
  return harness::run("/bin/sh", harness::Run::in(dir, args));
}

// The same with the address space limited to kib, which a run that holds a whole file or answer
// in memory cannot keep to.
harness::Outcome testset_within(const std::string& dir, uint64_t kib,
                                std::vector<std::string> args) {
  args.insert(args.begin(), {"-c", "ulimit -v $1; shift; exec timeout 60 \"$0\" \"$@\" 2>&1",
                             TESTSET, std::to_string(kib)});
  return harness::run("/bin/sh", harness::Run::in(dir, args));
}

// Address space is what the sanitizers take lots of: a test of bounded memory is skipped there.
bool sanitized() {
#ifdef TESTSET_SANITIZED
  return true;
#else
  return false;
#endif
}

// RLIMIT_NPROC counts every process of a user, so each test that sets it runs as a user of its
// own, whom no account and no other test running beside it shares.
constexpr uid_t kLimitedWriter = 64990;
constexpr uid_t kLimitedVerifier = 64991;

// Makes this process, a child of the test, run as user, with no groups but the user's number.
bool become(uid_t user) {
  return setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0;
}

// The sanitizers take SIGSEGV themselves and end the program with a code of their own, so the
// cases of that signal are left out under them.
template <typename Case>
void leave_out_what_the_sanitizers_take(std::vector<Case>* cases) {
  if (!sanitized()) return;
  std::erase_if(*cases, [](const Case& one) { return one.signal_number == SIGSEGV; });
}

std::string last_line(const std::string& out) {
  std::string text = out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool has_line(const std::string& out, const std::string& line) {
  std::vector<std::string> lines = lines_of(out);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A line that starts with start: what testset says, before testcheck's own words.
bool has_line_starting(const std::string& out, const std::string& start) {
  for (const std::string& line : lines_of(out)) {
    if (line.compare(0, start.size(), start) == 0) return true;
  }
  return false;
}

bool holds(const std::string& out, const std::string& text) {
  return out.find(text) != std::string::npos;
}

// Every name under dir with its bytes and whether it may be run; a link as the place it leads to:
// what a pack must not change.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (auto item = fs::recursive_directory_iterator(dir);
       item != fs::recursive_directory_iterator(); ++item) {
    std::string path = fs::relative(item->path(), dir).string();
    if (item->is_symlink()) {
      files[path] = "link to " + fs::read_symlink(item->path()).string();
      item.disable_recursion_pending();
    } else if (item->is_directory()) {
      files[path + "/"] = "";
    } else {
      bool runs = (item->status().permissions() & fs::perms::owner_exec) != fs::perms::none;
      files[path] = (runs ? "x:" : "-:") + harness::read_file(item->path().string());
    }
  }
  return files;
}

// The set written once by the programs themselves, for the bytes packs must hold.
const std::map<std::string, std::string>& good_files() {
  static std::map<std::string, std::string>* files = [] {
    auto* made = new std::map<std::string, std::string>;
    for (const Entry& entry : manifest_entries()) {
      std::string program = harness::kPrograms[tasks::index_of(entry.task)].path;
      (*made)[entry.name] = harness::written_test(program, entry.task, entry.test);
    }
    return made;
  }();
  return *files;
}

std::string lf_form(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return text.empty() || text.back() != '\n' ? text + "\n" : text;
}

// The name a package gives a test: 01-jat1.in for the first test of jat.
std::string numbered(const Entry& entry, const char* suffix) {
  int place = 0;
  for (const Entry& other : manifest_entries()) {
    if (other.task == entry.task) ++place;
    if (other.name == entry.name) break;
  }
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "%02d-", place);
  return prefix + entry.name.substr(0, entry.name.size() - 3) + suffix;
}

// A folder for the PATH of a judge's run of the validator's scripts: the format promises a POSIX
// shell and c++ there, and nothing else, so it holds c++ and the assembler and linker that c++
// itself runs, and no other program (no dirname, no g++).
std::string promised_path(const harness::TempDir& scratch) {
  std::string bin = scratch.file("promised-bin");
  if (fs::exists(bin)) return bin;
  fs::create_directory(bin);
  fs::create_symlink(CXX_COMPILER, bin + "/c++");
  for (const char* tool : {"as", "ld"}) {
    harness::Outcome found = harness::run(
        "/bin/sh", harness::Run::in(scratch.path(), {"-c", "command -v \"$0\"", tool}));
    std::string path = found.out.substr(0, found.out.find('\n'));
    if (found.exit_code == 0 && !path.empty()) fs::create_symlink(path, bin + "/" + tool);
  }
  return bin;
}

// A copy of the packed validator folder, built by its own build script with only what the
// format promises on the PATH.
std::string built_validator(const harness::TempDir& scratch, const std::string& package,
                            const std::string& name) {
  std::string copy = scratch.file(name);
  fs::copy(package + "/input_validators/testcheck", copy, fs::copy_options::recursive);
  harness::Outcome built = harness::run(
      "/bin/sh", harness::Run::in(copy, {"-c", "unset CXX; PATH=\"$0\" ./build 2>&1",
                                         promised_path(scratch)}));
  EXPECT_EQ(built.exit_code, 0) << built.out;
  return copy + "/run";
}

// The exit code of the validator on bytes given on standard input, as a judge runs it, with only
// what the format promises on the PATH.
int validate(const harness::TempDir& scratch, const std::string& run, const std::string& bytes) {
  std::string input = scratch.file("input");
  harness::write_file(input, bytes);
  return harness::run("/bin/sh",
                      harness::Run::in(scratch.path(),
                                       {"-c", "PATH=\"$2\" exec \"$0\" <\"$1\" 2>/dev/null", run,
                                        input, promised_path(scratch)}))
      .exit_code;
}

// A mount namespace of this test process's own, which its children share and which it keeps to
// its end; why not, or empty.
std::string own_mounts() {
  static bool unshared = false;
  if (geteuid() != 0) return "mounting needs root";
  if (!unshared) {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("making / private: ") + strerror(errno);
    }
    unshared = true;
  }
  return "";
}

// The unified cgroup hierarchy mounted over /sys/fs/cgroup, seen only by this test process and
// its children, so that testset can make a cgroup of its own there; why not, or empty.
std::string own_cgroups() {
  std::string why = own_mounts();
  if (why.empty() && mount("none", "/sys/fs/cgroup", "cgroup2", 0, nullptr) != 0) {
    why = std::string("mount cgroup2: ") + strerror(errno);
  }
  return why;
}

// A tmpfs of kib (and of at most inodes files and folders, when given) over the folder at path,
// seen only by this test process and its children; why not, or empty.
std::string mount_tmpfs(const std::string& path, uint32_t kib, bool read_only = false,
                        uint32_t inodes = 0) {
  std::string why = own_mounts();
  if (!why.empty()) return why;
  std::string options = "size=" + std::to_string(kib) + "k";
  if (inodes != 0) options += ",nr_inodes=" + std::to_string(inodes);
  unsigned long flags = MS_NOSUID | MS_NODEV | (read_only ? MS_RDONLY : 0);
  if (mount("tmpfs", path.c_str(), "tmpfs", flags, options.c_str()) != 0) {
    return std::string("mount: ") + strerror(errno);
  }
  return "";
}

// A testset started in the background with its output in a file: its pid.
pid_t start_testset(const std::string& dir, const std::string& output,
                    std::vector<std::string> args) {
  std::vector<std::string> words = {
      "/bin/sh",
      "-c",
      "cd \"$0\" || exit 1; program=$1; out=$2; shift 2; exec \"$program\" \"$@\" >\"$out\" 2>&1",
      dir,
      TESTSET,
      output};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

int exit_code_of(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits until a file holds a byte; false after 30 s.
bool wait_for_bytes(const std::string& path) {
  for (int tries = 0; tries < 3000; ++tries) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && status.st_size > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Every process whose pid is a line of the file has ended (or is a zombie that its new
// parent has not reaped yet): the solutions' own children went with them.
bool all_ended(const std::string& pid_file) {
  std::istringstream pids(harness::read_file(pid_file));
  for (int pid; pids >> pid;) {
    if (kill(pid, 0) == 0 &&
        harness::read_file("/proc/" + std::to_string(pid) + "/stat").find(") Z ") ==
            std::string::npos) {
      return false;
    }
  }
  return true;
}

// The answer of the test's own solution: the byte count of the input, as wc -c prints it.
std::string byte_count(const std::string& bytes) {
  return std::to_string(bytes.size()) + "\n";
}

const std::vector<std::string> kAllAnswers = {"--answers", "jat=wc -c", "--answers",
                                              "zum=wc -c", "--answers", "vos=wc -c"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A setter's package before testset ever saw it.
void plant_setters_files(const std::string& out) {
  for (const char* task : task_codes()) {
    std::string package = out + "/" + task;
    fs::create_directories(package + "/submissions/accepted");
    fs::create_directories(package + "/problem_statement");
    fs::create_directories(package + "/data/secret");
    harness::write_file(package + "/submissions/accepted/sol.cc", "int main() {}\n");
    harness::write_file(package + "/problem_statement/problem.en.tex", "\\problemname{x}\n");
    harness::write_file(package + "/data/secret/99-extra.in", "the setter's own test\n");
  }
  harness::write_file(out + "/zum/problem.yaml", "name: the setter's own\n");
  harness::write_file(out + "/vos/task.yaml", "name: the setter's own\n");
}

#ifdef TESTVIEW_BUILT
constexpr bool kPictures = true;
#else
constexpr bool kPictures = false;
#endif

// ---- write ----------------------------------------------------------------------------------

TEST(Write, ProvesTheWholeSetAndLeavesOtherFilesAlone) {
  harness::TempDir top;
  std::string dir = top.file("new/set");  // made when missing
  fs::create_directories(dir);
  harness::write_file(dir + "/notes.txt", "the setter's own");
  harness::write_file(dir + "/jat1.in", "stale");  // written over
  harness::Outcome outcome = testset(top.path(), {"write", dir});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out;
  EXPECT_EQ(last_line(outcome.out), "27 files written, 27 match");
  EXPECT_TRUE(has_line(outcome.out, "not files of the set, not checked: notes.txt")) << outcome.out;
  EXPECT_EQ(harness::read_file(dir + "/notes.txt"), "the setter's own");
  std::vector<std::string> names = harness::list_dir(dir);
  EXPECT_EQ(names.size(), 28u);  // the set and notes.txt: no tmp.tmp
  for (const Entry& entry : manifest_entries()) {
    EXPECT_EQ(harness::read_file(dir + "/" + entry.name), good_files().at(entry.name))
        << entry.name;
  }
  // The same sums as sha256sum finds, so the manifest built in is the one in tests/.
  EXPECT_EQ(harness::run("/bin/sh",
                         harness::Run::in(dir, {"-c", "sha256sum -c --quiet \"$0\"", MANIFEST}))
                .exit_code,
            0);
  // The programs given by a relative path, which the runs in another folder still find.
  fs::create_directory(top.file("programs"));
  for (const harness::Program& program : harness::kPrograms) {
    fs::copy_file(program.path,
                  top.file("programs/" + fs::path(program.path).filename().string()));
  }
  harness::Outcome relative = testset(top.path(), {"write", "--programs=programs", "other"});
  EXPECT_EQ(relative.exit_code, 0) << relative.out;
  // Verify of the same folder: the same lines, with "checked" in the summary.
  harness::Outcome verified = testset(top.path(), {"verify", dir});
  EXPECT_EQ(verified.exit_code, 0) << verified.out;
  EXPECT_EQ(last_line(verified.out), "27 files checked, 27 match");
}

// The manifest names exactly the numbers each program accepts: the ones around are refused.
TEST(Write, TheManifestListsEveryTestThatTheProgramsAccept) {
  harness::TempDir dir;
  for (const char* task : task_codes()) {
    std::string program = harness::kPrograms[tasks::index_of(task)].path;
    std::vector<int> listed;
    for (const Entry& entry : manifest_entries()) {
      if (entry.task == task) listed.push_back(entry.test);
    }
    for (int test = 0; test <= listed.back() + 1; ++test) {
      bool in_manifest = std::count(listed.begin(), listed.end(), test) > 0;
      int code =
          harness::run(program, harness::Run::in(dir.path(), {std::to_string(test)})).exit_code;
      EXPECT_EQ(code, in_manifest ? 0 : 2) << task << " " << test;
    }
  }
}

// The longest file of the set is as long as testset knows it to be: past it a file differs.
TEST(Write, NoFileOfTheSetIsLongerThanZum11) {
  size_t longest = 0;
  for (const auto& [name, bytes] : good_files()) longest = std::max(longest, bytes.size());
  EXPECT_EQ(longest, 8690376u);
}

// The programs in a folder for --programs: the real ones, but for one replaced by a shell
// script (none when script is empty), which finds the real one as REAL; gives the real one.
std::string plant_programs(const char* replaced, const char* script,
                           const harness::TempDir& programs) {
  std::string real;
  for (const harness::Program& program : harness::kPrograms) {
    const std::string path = program.path;
    const std::string name = fs::path(path).filename().string();
    if (name == replaced) {
      real = path;
    } else {
      fs::copy_file(path, programs.file(name), fs::copy_options::overwrite_existing);
    }
  }
  if (*script != '\0') {
    harness::write_file(programs.file(replaced), script);
    fs::permissions(programs.file(replaced), fs::perms::owner_all);
  }
  return real;
}

// testset's command, ARGS then --programs PROGRAMS, in dir, with REAL set for the script.
harness::Outcome with_programs(const std::string& real, const std::string& dir,
                               const harness::TempDir& programs, std::vector<std::string> args) {
  args.insert(args.begin(), {"-c",
                             "export REAL=\"$0\"; p=\"$1\" d=\"$2\"; shift 2; exec \"$p\" \"$@\" "
                             "--programs \"$d\" 2>&1",
                             real, TESTSET, programs.path()});
  return harness::run("/bin/sh", harness::Run::in(dir, args));
}

// Generators that go wrong, each named with how it ended, the signal that ended it too.
TEST(Write, NamesEveryFaultOfTheProgramsAndExitsWithItsCode) {
  struct Case {
    const char* what;
    const char* program;
    std::string script;  // empty: no program at all
    int exit_code;
    std::string line;  // the start of a line the report must hold
  } cases[] = {
      {"other bytes", "jatbuild",
       "#!/bin/sh\nif [ \"$1\" = 3 ]; then printf '1 1\\r\\n7' >jat3.in; else exec \"$REAL\" "
       "\"$1\"; fi\n",
       1, "jat3.in         6 bytes  differs from the manifest  ok: grid 1x1"},
      {"a failure", "jatbuild",
       "#!/bin/sh\nif [ \"$1\" = 5 ]; then printf 'Runtime error 005 at 0000:0103.\\r\\n'; exit 5; "
       "fi\nexec \"$REAL\" \"$1\"\n",
       1, "jat5.in   not written: jatbuild 5: exit code 5: Runtime error 005 at 0000:0103."},
      {"a signal", "vosbuild",
       "#!/bin/sh\nif [ \"$1\" = 7 ]; then kill -KILL $$; fi\nexec \"$REAL\" \"$1\"\n", 1,
       "vos7.in   not written: vosbuild 7: killed by signal 9 (Killed)"},
      {"a scratch file left", "zumbuild",
       "#!/bin/sh\n\"$REAL\" \"$1\" && : >" + std::string(harness::kScratch) + "\n", 1,
       harness::kScratch + std::string(" is left in .: zumbuild did not delete it")},
      {"no program", "vosbuild", "", 2, "testset: vosbuild is not in PROGRAMS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::TempDir programs;
    harness::TempDir dir;
    std::string real = plant_programs(c.program, c.script.c_str(), programs);
    harness::Outcome outcome = with_programs(real, dir.path(), programs, {"write", "."});
    std::string out = outcome.out;
    for (size_t at; (at = out.find(programs.path())) != std::string::npos;) {
      out.replace(at, programs.path().size(), "PROGRAMS");
    }
    EXPECT_EQ(outcome.exit_code, c.exit_code) << out;
    EXPECT_TRUE(has_line_starting(out, c.line)) << out;
    EXPECT_EQ(out.find("not checked"), std::string::npos) << out;
  }
}

// A folder that takes no file is said in one line, before any program runs; so is one that
// cannot be made, for write and for pack.
TEST(Write, AFolderThatCannotBeWrittenIsOneLine) {
  harness::TempDir top;
  std::string locked = top.file("locked");
  fs::create_directory(locked);
  std::string why = mount_tmpfs(locked, 64, true);
  if (!why.empty()) {
    if (geteuid() == 0) GTEST_SKIP() << why;  // root writes a folder of mode 555 all the same
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const std::string reason = why.empty() ? "Read-only file system" : "Permission denied";
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"write", locked}, "testset: cannot write in " + locked + ": " + reason},
      {{"write", locked + "/new"}, "testset: cannot make " + locked + "/new: " + reason},
      {{"pack", "icpc", locked}, "testset: cannot write in " + locked + ": " + reason},
      {{"pack", "cms", locked + "/new"}, "testset: cannot make " + locked + "/new: " + reason},
  };
  for (const Case& c : cases) {
    harness::Outcome outcome = testset(top.path(), c.args);
    EXPECT_EQ(outcome.exit_code, 2) << c.args[0];
    EXPECT_EQ(outcome.out, c.line + "\n");
  }
  EXPECT_TRUE(harness::list_dir(locked).empty());
}

// How a process ended: its exit code, or 128 and the signal that killed it; -1 (after SIGKILL)
// when it did not end within 15 s.
int end_of(pid_t pid) {
  for (int tries = 0; tries < 1500; ++tries) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  exit_code_of(pid);
  return -1;
}

// Whether every process listed in the file ends within about two seconds: one that testset's
// watchdog ends goes a moment after testset itself.
bool all_end_soon(const std::string& pid_file) {
  for (int tries = 0; tries < 200 && !all_ended(pid_file); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return all_ended(pid_file);
}

// Every signal that stops testset, sent while it waits for a generator that hangs: the ones
// that a user or a system sends to stop a program end testset as Ctrl-C does, with 130 and the
// generator ended; the faults keep their default, so that a real fault still stops testset
// (and a SIGKILL is a SIGKILL), and the generator goes with it all the same. All run side by side.
TEST(Write, EverySignalEndsTheWaitForAProgramThatHangsAndThatProgram) {
  harness::TempDir programs;
  fs::copy_file(ZUMBUILD, programs.file("zumbuild"));
  fs::copy_file(VOSBUILD, programs.file("vosbuild"));
  harness::write_file(programs.file("jatbuild"),
                      "#!/bin/sh\nif [ \"$1\" = 9 ]; then echo $$ >\"$PWD.pid\"; exec sleep 30; "
                      "fi\nexec \"" + std::string(JATBUILD) + "\" \"$1\"\n");
  fs::permissions(programs.file("jatbuild"), fs::perms::owner_all);
  struct Case {
    const char* name;
    int signal_number;
    int end;  // how testset ends
  };
  std::vector<Case> cases = {
      {"SIGHUP", SIGHUP, 130},       {"SIGINT", SIGINT, 130},       {"SIGQUIT", SIGQUIT, 130},
      {"SIGTERM", SIGTERM, 130},     {"SIGUSR1", SIGUSR1, 130},     {"SIGUSR2", SIGUSR2, 130},
      {"SIGALRM", SIGALRM, 130},     {"SIGVTALRM", SIGVTALRM, 130}, {"SIGPROF", SIGPROF, 130},
      {"SIGIO", SIGIO, 130},         {"SIGPWR", SIGPWR, 130},       {"SIGXCPU", SIGXCPU, 130},
      {"SIGRTMIN", SIGRTMIN, 130},   {"SIGRTMAX", SIGRTMAX, 130},   {"SIGSEGV", SIGSEGV, 128 + SIGSEGV},
      {"SIGABRT", SIGABRT, 128 + SIGABRT}, {"SIGKILL", SIGKILL, 128 + SIGKILL},
  };
  std::vector<std::unique_ptr<harness::TempDir>> dirs;
  std::vector<pid_t> writing;
  leave_out_what_the_sanitizers_take(&cases);
  for (size_t i = 0; i < cases.size(); ++i) {
    dirs.push_back(std::make_unique<harness::TempDir>());
    writing.push_back(start_testset(dirs[i]->path(), dirs[i]->file("said"),
                                    {"write", "--programs", programs.path(), "set"}));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    std::string pid_file = dirs[i]->file("set.pid");
    ASSERT_TRUE(wait_for_bytes(pid_file));
    kill(writing[i], cases[i].signal_number);
    EXPECT_EQ(end_of(writing[i]), cases[i].end) << harness::read_file(dirs[i]->file("said"));
    if (cases[i].end == 130) {
      EXPECT_TRUE(holds(harness::read_file(dirs[i]->file("said")), "testset: interrupted"));
    }
    EXPECT_TRUE(all_end_soon(pid_file));
  }
}

// An interrupt that comes while the last file of the set is proved, once no program runs, ends
// write and pack as one that comes while a program runs does: 130, and not a file taken for
// unreadable. testset stops itself at the first read of zum11.in, the longest run, which ends
// last; the signal waits until every program has ended.
TEST(Write, AnInterruptWhileTheLastFileIsProvedEndsTheRun) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string said;  // the line that ends what testset says
  } cases[] = {
      {"write", {"write", "set"}, "testset: interrupted"},
      {"pack", {"pack", "icpc", "out"}, "testset: interrupted: out is left as it was"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    harness::TempDir scratch;
    std::vector<std::string> words = {
        "/bin/sh", "-c",
        "cd \"$0\" || exit 1; TESTSET_FILE_FAULTS=read:zum11.in:1:stop; export "
        "TESTSET_FILE_FAULTS; exec \"$@\" >said 2>&1",
        scratch.path(), TESTSET_SEAM};
    words.insert(words.end(), one.args.begin(), one.args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t run = 0;
    ASSERT_EQ(posix_spawn(&run, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, WUNTRACED), run);
    ASSERT_TRUE(WIFSTOPPED(status)) << harness::read_file(scratch.file("said"));
    std::string children =
        "/proc/" + std::to_string(run) + "/task/" + std::to_string(run) + "/children";
    for (int tries = 0; tries < 3000; ++tries) {
      std::istringstream pids(harness::read_file(children));
      bool running = false;
      for (int pid; pids >> pid;) {
        running =
            running || harness::read_file("/proc/" + std::to_string(pid) + "/stat").find(") Z ") ==
                           std::string::npos;
      }
      if (!running) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(run, SIGTERM);
    kill(run, SIGCONT);
    int end = end_of(run);
    std::string said = harness::read_file(scratch.file("said"));
    EXPECT_EQ(end, 130) << said;
    EXPECT_TRUE(said.ends_with(one.said + "\n")) << said;
    EXPECT_FALSE(holds(said, "unreadable")) << said;
  }
}

// --view draws into DIR/view, which testset opens without following a link and hands to
// testview as a descriptor: a link planted at that name leads no picture elsewhere.
TEST(Write, ALinkAtTheFolderOfThePicturesIsNotFollowed) {
  harness::TempDir top;
  std::string dir = top.file("set");
  fs::create_directories(dir);
  fs::create_directories(top.file("victim"));
  harness::write_file(top.file("victim/index.html"), "the victim's own\n");
  fs::create_symlink(top.file("victim"), dir + "/view");
  harness::Outcome outcome = testset(top.path(), {"write", "--view", dir});
  EXPECT_EQ(outcome.exit_code, 2) << outcome.out;
  EXPECT_TRUE(has_line(outcome.out, "testset: cannot draw the pictures: " + dir +
                                        "/view: a symbolic link, which is not followed"))
      << outcome.out;
  EXPECT_EQ(harness::list_dir(top.file("victim")), std::vector<std::string>{"index.html"});
  EXPECT_EQ(harness::read_file(top.file("victim/index.html")), "the victim's own\n");
  EXPECT_EQ(fs::read_symlink(dir + "/view"), top.file("victim"));
}

// A file of the set swapped for a FIFO after its proof, as another process with a hand in DIR
// could swap it, fails --view at once with the file named, rather than leave it waiting on the
// FIFO: testset has testview open only plain files.
TEST(Write, TheDrawingDoesNotWaitOnAFifoSwappedInAfterTheProof) {
  harness::TempDir dir;
  // A testset that waited would be killed, and fail the test.
  harness::Outcome outcome = harness::run(
      "/bin/sh", harness::Run::in(dir.path(), {"-c",
                                               "TESTSET_FILE_FAULTS=$1; export TESTSET_FILE_FAULTS; "
                                               "shift; exec timeout -s KILL 60 \"$0\" \"$@\" 2>&1",
                                               TESTSET_SEAM, "stat:jat1.in:1:fifo", "write",
                                               "--view", "."}));
  EXPECT_EQ(outcome.exit_code, 2) << outcome.out;
  EXPECT_TRUE(has_line(outcome.out,
                       "testset: cannot draw the pictures: testview: exit code 2: jat1.in: cannot "
                       "be read: a FIFO, not a plain file"))
      << outcome.out;
  EXPECT_TRUE(has_line(outcome.out, "27 files written, 27 match")) << outcome.out;
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir.file("jat1.in"))));
}

// The names in dir that a write keeps for its runs of zumbuild while they go on.
std::vector<std::string> private_folders(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& name : harness::list_dir(dir)) {
    if (name.rfind(".testset-write.", 0) == 0) found.push_back(name);
  }
  return found;
}

// zumbuild's runs share the scratch file tmp.tmp in the folder they run in, so each runs in a
// folder of its own inside DIR, all at once: zumbuild 11, started first, goes on only once
// zumbuild 4, started last, has run. What had a test's name is moved in beside it, so that
// zumbuild meets it as in DIR, and goes back: a file of the set is written over, and what
// zumbuild refuses stays as it was.
TEST(Write, ZumbuildRunsSideBySideEachInAFolderOfItsOwn) {
  harness::TempDir programs;
  harness::TempDir dir;
  std::string log = programs.file("log");
  std::string mark = programs.file("zum4-ran");
  std::string script = "#!/bin/sh\necho \"$1 $(pwd)\" >>\"" + log +
                       "\"\nif [ \"$1\" = 11 ]; then i=0; while [ ! -e \"" + mark +
                       "\" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done; [ -e \"" + mark +
                       "\" ] || exit 7; fi\n[ \"$1\" = 4 ] && : >\"" + mark +
                       "\"\nexec \"$REAL\" \"$1\"\n";
  std::string real = plant_programs("zumbuild", script.c_str(), programs);
  harness::write_file(dir.file("zum7.in"), "stale");
  harness::write_file(programs.file("victim"), "the victim's own");
  fs::create_symlink(programs.file("victim"), dir.file("zum8.in"));
  ASSERT_EQ(mkfifo(dir.file("zum6.in").c_str(), 0644), 0);
  fs::create_directory(dir.file("zum5.in"));
  harness::write_file(dir.file("zum5.in/notes"), "the setter's own");
  harness::Outcome outcome = with_programs(real, dir.path(), programs, {"write", "."});
  EXPECT_EQ(outcome.exit_code, 1) << outcome.out;
  for (const char* line : {
           "zum5.in   not written: zumbuild 5: exit code 5: Runtime error 005 at 0000:0103.",
           "zum6.in   not written: zumbuild 6: exit code 5: Runtime error 005 at 0000:0103.",
           "zum8.in   not written: zumbuild 8: exit code 5: Runtime error 005 at 0000:0103.",
       }) {
    EXPECT_TRUE(has_line(outcome.out, line)) << line << "\n" << outcome.out;
  }
  EXPECT_EQ(last_line(outcome.out), "24 files written, 24 match, 3 missing");
  for (const char* name : {"zum4.in", "zum7.in", "zum11.in"}) {
    EXPECT_EQ(harness::read_file(dir.file(name)), good_files().at(name)) << name;
  }
  EXPECT_EQ(fs::read_symlink(dir.file("zum8.in")), programs.file("victim"));
  EXPECT_EQ(harness::read_file(programs.file("victim")), "the victim's own");
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir.file("zum6.in"))));
  EXPECT_EQ(harness::read_file(dir.file("zum5.in/notes")), "the setter's own");
  EXPECT_TRUE(private_folders(dir.path()).empty());
  // Each run in a folder of its own, right inside DIR.
  std::vector<std::string> folders;
  for (const std::string& line : lines_of(harness::read_file(log))) {
    fs::path folder = line.substr(line.find(' ') + 1);
    EXPECT_EQ(fs::canonical(folder.parent_path()), fs::canonical(dir.path())) << line;
    EXPECT_EQ(folder.filename().string().rfind(".testset-write.", 0), 0u) << line;
    folders.push_back(folder.string());
  }
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders.size(), 8u);
  EXPECT_EQ(std::unique(folders.begin(), folders.end()), folders.end());
}

// A file that another makes at a test's name while zumbuild runs in its folder stays: the file
// of the run does not replace it on its way back, and stays in the folder, which is named.
TEST(Write, AFileMadeAtTheNameMeanwhileIsNotReplaced) {
  harness::TempDir dir;
  // The second rename to zum5.in is the move back into DIR; the first, of a name that is not
  // there yet, the move into the run's folder.
  harness::Outcome outcome = testset_seamed(dir.path(), "rename:zum5.in:2:made", {"write", "."});
  EXPECT_EQ(outcome.exit_code, 1) << outcome.out;
  EXPECT_EQ(harness::read_file(dir.file("zum5.in")), "someone else's\n");
  std::vector<std::string> folders = private_folders(dir.path());
  ASSERT_EQ(folders.size(), 1u) << outcome.out;
  EXPECT_EQ(harness::read_file(dir.file(folders[0] + "/zum5.in")), good_files().at("zum5.in"));
  EXPECT_TRUE(has_line(outcome.out, "zum5.in   not written: written, but left in " + folders[0]))
      << outcome.out;
  EXPECT_TRUE(has_line(outcome.out, "./" + folders[0] +
                                        " is left, with zum5.in, which cannot go back: File exists"))
      << outcome.out;
}

// In a shared DIR someone else may move the folder of a run away while zumbuild runs in it, and
// rename a folder of the setter's to its name (here zumbuild 11's script does it, as another
// user could). The run's file comes back through the folder held, and the setter's folder is
// left whole, with a line, for only an empty folder is removed by name.
TEST(Write, AFolderRenamedToTheNameOfARunIsNotRemoved) {
  harness::TempDir programs;
  harness::TempDir dir;
  std::string script =
      "#!/bin/sh\nif [ \"$1\" = 11 ]; then here=$(pwd); mv \"$here\" ../moved && mv ../mine "
      "\"$here\" || exit 9; echo \"$here\" >../swapped; fi\nexec \"$REAL\" \"$1\"\n";
  std::string real = plant_programs("zumbuild", script.c_str(), programs);
  fs::create_directory(dir.file("mine"));
  harness::write_file(dir.file("mine/notes"), "the setter's own");
  harness::Outcome outcome = with_programs(real, dir.path(), programs, {"write", "."});
  std::string name = fs::path(lines_of(harness::read_file(dir.file("swapped"))).at(0))
                         .filename()
                         .string();
  EXPECT_EQ(harness::read_file(dir.file(name + "/notes")), "the setter's own") << outcome.out;
  EXPECT_TRUE(has_line_starting(outcome.out, "./" + name + " is left: ")) << outcome.out;
  EXPECT_EQ(outcome.exit_code, 1) << outcome.out;
  EXPECT_EQ(harness::read_file(dir.file("zum11.in")), good_files().at("zum11.in"));
  EXPECT_TRUE(harness::list_dir(dir.file("moved")).empty());
}

// An interrupt key while zumbuild runs in its folder: the file it was given goes back into DIR,
// and the folder goes.
TEST(Write, AnInterruptLeavesNoFolderOfARun) {
  harness::TempDir programs;
  harness::TempDir dir;
  std::string pid_file = programs.file("pid");
  std::string script = "#!/bin/sh\nif [ \"$1\" = 5 ]; then echo $$ >\"" + pid_file +
                       "\"; exec sleep 30; fi\nexec \"$REAL\" \"$1\"\n";
  std::string real = plant_programs("zumbuild", script.c_str(), programs);
  harness::write_file(dir.file("zum5.in"), "stale");
  harness::write_file(programs.file("run"), "#!/bin/sh\nexport REAL=\"" + real + "\"\nexec \"" +
                                                TESTSET + "\" \"$@\"\n");
  fs::permissions(programs.file("run"), fs::perms::owner_all);
  std::vector<std::string> words = {"/bin/sh", "-c",
                                    "cd \"$0\" && exec \"$1\" write --programs \"$2\" . >said 2>&1",
                                    dir.path(), programs.file("run"), programs.path()};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t writing = 0;
  ASSERT_EQ(posix_spawn(&writing, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);
  ASSERT_TRUE(wait_for_bytes(pid_file));
  EXPECT_FALSE(private_folders(dir.path()).empty());
  kill(writing, SIGINT);
  EXPECT_EQ(end_of(writing), 130) << harness::read_file(dir.file("said"));
  EXPECT_TRUE(all_end_soon(pid_file));
  EXPECT_TRUE(private_folders(dir.path()).empty());
  EXPECT_EQ(harness::read_file(dir.file("zum5.in")), "stale");
}

// With too few processes allowed (RLIMIT_NPROC, counted per user, so the runs go as a user of
// their own), write runs fewer programs at once and writes the whole set, or, when not one can
// start, stops with exit 2 and one line with the system's reason; never 18 files "missing".
TEST(Write, TooFewProcessesRunFewerAtOnceOrStopWithOneLine) {
  if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  if (sanitized()) GTEST_SKIP() << "LeakSanitizer needs a thread of its own at exit";
  for (int most : {1, 2, 3}) {
    SCOPED_TRACE("RLIMIT_NPROC " + std::to_string(most));
    harness::TempDir dir;
    ASSERT_EQ(chown(dir.path().c_str(), kLimitedWriter, kLimitedWriter), 0);
    std::string said = dir.file("said");
    pid_t writing = fork();
    ASSERT_GE(writing, 0);
    if (writing == 0) {
      if (!become(kLimitedWriter)) _exit(120);
      std::string script = "ulimit -p " + std::to_string(most) +
                           "; exec \"$0\" write \"$2\" >\"$1\" 2>&1";
      execl("/bin/sh", "sh", "-c", script.c_str(), TESTSET, said.c_str(), dir.file("set").c_str(),
            nullptr);
      _exit(121);
    }
    int end = end_of(writing);
    std::vector<std::string> lines = lines_of(harness::read_file(said));
    if (most == 1) {
      EXPECT_EQ(end, 2);
      ASSERT_EQ(lines.size(), 1u) << harness::read_file(said);
      EXPECT_TRUE(lines[0].starts_with("testset: cannot start ")) << lines[0];
      EXPECT_TRUE(lines[0].ends_with(": Resource temporarily unavailable")) << lines[0];
    } else {
      EXPECT_EQ(end, 0) << harness::read_file(said);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), "27 files written, 27 match");
    }
  }
}

// ---- verify ---------------------------------------------------------------------------------

TEST(Verify, NamesTheOffsetLineAndColumnOfTheFirstDifference) {
  harness::TempDir dir;
  for (const auto& [name, bytes] : good_files()) harness::write_file(dir.file(name), bytes);
  harness::write_file(dir.file("README"), "not a test");
  enum class Plant { kByte, kCut, kAppend, kRemove, kFolder };
  struct Case {
    const char* name;
    Plant plant;
    size_t offset;
    const char* line;
  } cases[] = {
      {"zum11.in", Plant::kByte, 5000000,
       "zum11.in  8690376 bytes  differs at offset 5000000 (line 574256, column 6): 'x', not '5'"
       "  574256:"},
      {"jat12.in", Plant::kByte, 0,
       "jat12.in    48932 bytes  differs at offset 0 (line 1, column 1): 'x', not '1'  1:1:"},
      {"vos7.in", Plant::kByte, 49,
       "vos7.in        50 bytes  differs at offset 49 (line 1, column 50): 'x', not '0'  1:50:"},
      // The header and 49 rows of 601 bytes, then 542 bytes of row 50.
      {"jat7.in", Plant::kCut, 30000,
       "jat7.in     30000 bytes  differs at offset 30000 (line 51, column 543): the end of the "
       "file, not '0'  51:543:"},
      {"jat8.in", Plant::kAppend, 0,
       "jat8.in       308 bytes  differs at offset 306 (line 11, column 30): a CR, not the end of "
       "the file  11:30:"},
      {"vos9.in", Plant::kRemove, 0, "vos9.in   missing"},
      {"zum4.in", Plant::kFolder, 0, "zum4.in   unreadable: a folder, not a plain file"},
  };
  for (const Case& c : cases) {
    std::string path = dir.file(c.name);
    std::string bytes = harness::read_file(path);
    switch (c.plant) {
      case Plant::kByte:
        bytes[c.offset] = 'x';
        break;
      case Plant::kCut:
        bytes.resize(c.offset);
        break;
      case Plant::kAppend:
        bytes += "\r\n";
        break;
      case Plant::kRemove:
      case Plant::kFolder:
        fs::remove(path);
        if (c.plant == Plant::kFolder) fs::create_directory(path);
        continue;
    }
    harness::write_file(path, bytes);
  }
  std::map<std::string, std::string> before = snapshot(dir.path());
  harness::Outcome outcome = testset(dir.path(), {"verify"});
  EXPECT_EQ(outcome.exit_code, 1);
  for (const Case& c : cases) {
    EXPECT_TRUE(has_line_starting(outcome.out, c.line)) << c.line << "\n" << outcome.out;
  }
  EXPECT_TRUE(has_line(outcome.out, "not files of the set, not checked: README"));
  EXPECT_EQ(last_line(outcome.out),
            "25 files checked, 20 match, 5 differ, 1 missing, 1 unreadable, 5 refused by the "
            "checks");
  EXPECT_EQ(snapshot(dir.path()), before);  // verify writes nothing there
}

// A report that cannot be written is a failure with the system's reason, whatever stops the
// write: a file past RLIMIT_FSIZE (SIGXFSZ would end testset silently with 153), a full device.
TEST(Verify, AReportThatCannotBeWrittenIsAFailureWithItsReason) {
  harness::TempDir dir;
  ASSERT_EQ(testset(dir.path(), {"write", "."}).exit_code, 0);
  struct Case {
    const char* name;
    std::string script;
    const char* reason;
  } cases[] = {
      {"past RLIMIT_FSIZE", "ulimit -f 1; \"$0\" verify . >report 2>said", "File too large"},
      {"a full device", "\"$0\" verify . >/dev/full 2>said", "No space left on device"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    harness::Outcome outcome = harness::run(
        "/bin/sh", harness::Run::in(dir.path(), {"-c", one.script + "; echo $?", TESTSET}));
    EXPECT_EQ(outcome.out, "2\n");
    EXPECT_EQ(harness::read_file(dir.file("said")),
              std::string("testset: cannot write the report: ") + one.reason + "\n");
  }
}

// A folder that is none, or one too many (the first extra one named, shown escaped), for the
// commands that take one folder.
TEST(Verify, CannotRunWithoutOneFolder) {
  harness::TempDir dir;
  harness::write_file(dir.file("file"), "");
  const struct {
    std::vector<std::string> args;
    const char* says;
  } kCases[] = {
      {{"verify", "file"}, "file is no folder"},
      {{"verify", "missing"}, "missing: No such file or directory"},
      {{"verify", ".", "file", "missing"}, "verify takes only one folder, not file"},
      {{"write", ".", "a\tb\x1b[0m"}, "write takes only one folder, not a\\tb\\x1b[0m"},
  };
  for (const auto& c : kCases) {
    harness::Outcome outcome = testset(dir.path(), c.args);
    EXPECT_EQ(outcome.exit_code, 2);
    std::string line = std::string("testset: ") + c.says + "\n";
    if (c.args.size() == 2) {
      EXPECT_EQ(outcome.out, line);
    } else {  // a usage error, and the usage after it
      EXPECT_TRUE(outcome.out.starts_with(line + "usage: testset write")) << outcome.out;
    }
  }
  EXPECT_EQ(harness::list_dir(dir.path()), std::vector<std::string>{"file"});
}

// What is no plain file is refused without being opened, so a FIFO makes no wait and a link to
// a device no endless read; a huge file is read no further than the longest of the set, and is
// named as differing where it runs past its good file: all in bounded memory.
TEST(Verify, RefusesWhatIsNoPlainFileAndReadsInBoundedMemory) {
  if (sanitized()) GTEST_SKIP() << "the sanitizers need more address space than the limit";
  harness::TempDir dir;
  for (const auto& [name, bytes] : good_files()) harness::write_file(dir.file(name), bytes);
  fs::remove(dir.file("vos9.in"));
  ASSERT_EQ(mkfifo(dir.file("vos9.in").c_str(), 0644), 0);
  fs::remove(dir.file("jat2.in"));
  fs::create_symlink("/dev/zero", dir.file("jat2.in"));
  // zum5.in with 6 GB of zeros after its own bytes, in a file that holds no blocks for them.
  ASSERT_EQ(truncate(dir.file("zum5.in").c_str(), 6000000000), 0);
  harness::Outcome outcome = testset_within(dir.path(), 256 * 1024, {"verify"});
  EXPECT_EQ(outcome.exit_code, 1) << outcome.out;
  for (const char* line : {
           "vos9.in   unreadable: a FIFO, not a plain file",
           "jat2.in   unreadable: a symbolic link, not a plain file",
           "zum5.in  6000000000 bytes  differs at offset 454 (line 68, column 7): byte 0x00, not "
           "the end of the file  not read past byte 8690376: longer than any file of the set",
       }) {
    EXPECT_TRUE(has_line(outcome.out, line)) << line << "\n" << outcome.out;
  }
  EXPECT_EQ(last_line(outcome.out),
            "25 files checked, 24 match, 1 differs, 2 unreadable, 1 refused by the checks");
}

// The files are proved side by side, each thread with a file open; where the descriptors run
// out, the files that could not be opened are proved once the others are closed, as one after
// another would prove them.
TEST(Verify, FewDescriptorsProveTheSetAsManyDo) {
  // UndefinedBehaviorSanitizer looks at an object's memory through a pipe of its own, which a
  // thread cannot make while the others hold every descriptor: it then reports a type fault
  // that is not there (2 runs in 12).
  if (sanitized()) GTEST_SKIP() << "the sanitizers need descriptors beyond the limit";
  harness::TempDir dir;
  for (const auto& [name, bytes] : good_files()) harness::write_file(dir.file(name), bytes);
  harness::Run how = harness::Run::in(dir.path(), {"verify"});
  how.open_file_limit = 10;
  harness::Outcome outcome = harness::run(TESTSET, how);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out;
  EXPECT_EQ(last_line(outcome.out), "27 files checked, 27 match");
}

// Where not even one file can be opened with nothing else open, the system has refused testset,
// not the set: one line with the system's reason and exit 2, not 27 files "unreadable".
TEST(Verify, NoDescriptorForEvenOneFileIsOneLineWithTheReason) {
  harness::TempDir dir;
  for (const auto& [name, bytes] : good_files()) harness::write_file(dir.file(name), bytes);
  for (int limit : {7, 8, 9}) {
    SCOPED_TRACE("RLIMIT_NOFILE " + std::to_string(limit));
    harness::Outcome outcome = harness::run(
        "/bin/sh", harness::Run::in(dir.path(), {"-c",
                                                 "exec 2>&1; ulimit -n " + std::to_string(limit) +
                                                     "; exec \"$0\" verify",
                                                 TESTSET}));
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(outcome.out, "testset: cannot open jat1.in: Too many open files\n");
  }
}

// The names in the events of an inotify descriptor, each with what happened: "create zum5.in".
std::vector<std::string> events_of(int watch) {
  std::vector<std::string> events;
  alignas(inotify_event) char buffer[1 << 16];
  for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      std::string name = event->len > 0 ? event->name : "";
      if (event->mask & IN_CREATE) events.push_back("create " + name);
      if (event->mask & IN_OPEN) events.push_back("open " + name);
      at += sizeof(inotify_event) + event->len;
    }
  }
  return events;
}

// Where no thread can be started (RLIMIT_NPROC 1, for a user with no other process), verify
// proves every file on its own thread, each large file's sum taken by the check's thread too.
TEST(Verify, WithoutThreadsTheSetIsProvedAllTheSame) {
  if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  if (sanitized()) GTEST_SKIP() << "LeakSanitizer needs a thread of its own at exit";
  harness::TempDir dir;
  for (const auto& [name, bytes] : good_files()) harness::write_file(dir.file(name), bytes);
  ASSERT_EQ(chown(dir.path().c_str(), kLimitedVerifier, kLimitedVerifier), 0);
  std::string said = dir.file("said");
  pid_t verifying = fork();
  ASSERT_GE(verifying, 0);
  if (verifying == 0) {
    if (!become(kLimitedVerifier)) _exit(120);
    execl("/bin/sh", "sh", "-c", "ulimit -p 1; exec \"$0\" verify \"$2\" >\"$1\" 2>&1", TESTSET,
          said.c_str(), dir.path().c_str(), nullptr);
    _exit(121);
  }
  EXPECT_EQ(end_of(verifying), 0) << harness::read_file(said);
  EXPECT_EQ(last_line(harness::read_file(said)), "27 files checked, 27 match");
}

// A FIFO swapped in at a file's name right after verify's fstat of it (the second: the first
// gives its size, for the order of the proofs) is never opened, so that a writer waiting on it
// does not wake: what is read is the file that was looked at, through its descriptor's entry in
// /proc. Without a /proc that is procfs (here its fstatfs fails) the name is opened again, so
// the FIFO is opened, without waiting, and refused as what was not looked at.
TEST(Verify, AFifoSwappedInAfterTheLookIsNotOpenedThroughProc) {
  struct Case {
    const char* what;
    std::string plan;
    int exit_code;
    std::string line;
    bool fifo_opened;
  } cases[] = {
      {"procfs", "stat:zum5.in:2:fifo", 0,
       "zum5.in       454 bytes  matches  ok: 67 pairs, vertices 1..100, no duplicates", false},
      {"no procfs", "statfs:*:*:ENOSYS,stat:zum5.in:2:fifo", 1,
       "zum5.in   unreadable: changed while it was opened", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::TempDir dir;
    for (const auto& [name, bytes] : good_files()) harness::write_file(dir.file(name), bytes);
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE | IN_OPEN), 0);
    harness::Outcome outcome = testset_seamed(dir.path(), c.plan, {"verify", "."});
    EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.out;
    EXPECT_TRUE(has_line(outcome.out, c.line)) << outcome.out;
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir.file("zum5.in"))));
    std::vector<std::string> events = events_of(watch);
    close(watch);
    auto swapped = std::find(events.begin(), events.end(), "create zum5.in");
    ASSERT_NE(swapped, events.end());
    EXPECT_EQ(std::find(swapped, events.end(), "open zum5.in") != events.end(), c.fifo_opened);
  }
}

// A /proc that is no procfs (a tmpfs over it, whose self/fd entries another user filled with
// links to a FIFO of theirs) is not opened through: fstatfs tells it apart, and each name is
// opened again instead and compared with the file its fstat saw, so every file is proved and
// the FIFO is never opened.
TEST(Verify, AProcThatIsNoProcfsIsNotOpenedThrough) {
  if (sanitized()) GTEST_SKIP() << "LeakSanitizer reads the threads of testset from /proc";
  std::string why = own_mounts();
  if (!why.empty()) GTEST_SKIP() << why;
  harness::TempDir dir;
  for (const auto& [name, bytes] : good_files()) harness::write_file(dir.file(name), bytes);
  harness::TempDir theirs;
  ASSERT_EQ(mkfifo(theirs.file("bait").c_str(), 0666), 0);
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, theirs.path().c_str(), IN_OPEN), 0);
  ASSERT_EQ(mount("tmpfs", "/proc", "tmpfs", MS_NOSUID | MS_NODEV, "size=1024k"), 0)
      << strerror(errno);
  std::error_code error;
  fs::create_directories("/proc/self/fd", error);
  for (int fd = 0; fd < 256 && !error; ++fd) {
    fs::create_symlink(theirs.file("bait"), "/proc/self/fd/" + std::to_string(fd), error);
  }
  harness::Outcome outcome = testset(dir.path(), {"verify"});
  umount2("/proc", MNT_DETACH);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out;
  EXPECT_EQ(last_line(outcome.out), "27 files checked, 27 match");
  EXPECT_TRUE(events_of(watch).empty());
  close(watch);
}

// A /proc that is no procfs can still lead into one: here its self is a link to the folder of
// another process in a procfs mounted elsewhere, whose every descriptor from 3 on holds a FIFO
// of theirs. That folder is procfs, but not testset's own, so /proc is asked first and this one
// is not opened through either: each name is opened again, and the FIFO is never opened.
TEST(Verify, AProcWhoseSelfLeadsToAnotherProcessIsNotOpenedThrough) {
  if (sanitized()) GTEST_SKIP() << "LeakSanitizer reads the threads of testset from /proc";
  std::string why = own_mounts();
  if (!why.empty()) GTEST_SKIP() << why;
  harness::TempDir dir;
  for (const auto& [name, bytes] : good_files()) harness::write_file(dir.file(name), bytes);
  harness::TempDir theirs;
  ASSERT_EQ(mkfifo(theirs.file("bait").c_str(), 0666), 0);
  const int bait = open(theirs.file("bait").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(bait, 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    for (int fd = 3; fd < 256; ++fd) {
      if (fd != bait) dup2(bait, fd);
    }
    for (;;) pause();
  }
  close(bait);
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, theirs.path().c_str(), IN_OPEN), 0);
  harness::TempDir real_proc;
  ASSERT_EQ(mount("/proc", real_proc.path().c_str(), nullptr, MS_BIND, nullptr), 0)
      << strerror(errno);
  ASSERT_EQ(mount("tmpfs", "/proc", "tmpfs", MS_NOSUID | MS_NODEV, "size=1024k"), 0)
      << strerror(errno);
  const int linked = symlink(real_proc.file(std::to_string(holder)).c_str(), "/proc/self");
  harness::Outcome outcome = testset(dir.path(), {"verify"});
  umount2("/proc", MNT_DETACH);
  umount2(real_proc.path().c_str(), MNT_DETACH);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_EQ(linked, 0) << strerror(errno);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out;
  EXPECT_EQ(last_line(outcome.out), "27 files checked, 27 match");
  EXPECT_TRUE(events_of(watch).empty());
  close(watch);
}

// ---- pack: the formats ------------------------------------------------------------------------

// File and folder names of 2025-09 and legacy (as problemtools checks them for all versions),
// the package's own folder name, and text files with LF line ends and one at the end.
void expect_package_names_and_text(const std::string& package) {
  std::regex name("^[a-zA-Z0-9_][a-zA-Z0-9_.-]{0,254}$");
  EXPECT_TRUE(std::regex_match(fs::path(package).filename().string(), std::regex("[a-z0-9]+")));
  for (const auto& item : fs::recursive_directory_iterator(package)) {
    std::string file = item.path().filename().string();
    EXPECT_TRUE(std::regex_match(file, name)) << item.path();
    EXPECT_FALSE(item.is_symlink()) << item.path();
    std::string extension = item.path().extension().string();
    if (item.is_directory() || extension == ".png") continue;
    std::string bytes = harness::read_file(item.path().string());
    EXPECT_EQ(bytes.find('\r'), std::string::npos) << item.path();
    EXPECT_TRUE(bytes.empty() || bytes.back() == '\n') << item.path();
  }
}

// The keys of a problem.yaml, as KEY or limits.KEY.
std::vector<std::string> yaml_keys(const std::string& text) {
  std::vector<std::string> keys;
  std::vector<std::string> above;
  std::regex line("^( *)([a-z_]+):.*$");
  for (const std::string& one : lines_of(text)) {
    std::smatch match;
    if (!one.empty() && one[0] != '#' && std::regex_match(one, match, line)) {
      // A key indented under another is named with the keys above it: limits.time_limit.
      above.resize(static_cast<size_t>(match[1].length()) / 2);
      std::string key;
      for (const std::string& each : above) key += each + ".";
      keys.push_back(key + match[2].str());
      above.push_back(match[2].str());
    }
  }
  return keys;
}

// The validator of one package built as a judge builds it, and run on every input of the task,
// on broken ones and on the other form; the others' validators are the same sources with a run
// of their own task.
void expect_validators(const harness::TempDir& scratch, const std::string& out, bool lf) {
  std::string run = built_validator(scratch, out + "/jat", "validator");
  std::string binary = fs::path(run).parent_path().string() + "/testcheck";
  for (const char* task : task_codes()) {
    std::string folder = out + "/" + task + "/input_validators/testcheck";
    std::string build = harness::read_file(folder + "/build");
    // The compiler is c++, the one name beside cc that the format promises on the PATH.
    EXPECT_TRUE(holds(build, "\n${CXX:-c++} -std=c++20 -O2 ")) << build;
    EXPECT_FALSE(holds(build, "g++")) << build;
    EXPECT_EQ(build, harness::read_file(out + "/jat/input_validators/testcheck/build"));
    EXPECT_EQ(harness::read_file(folder + "/run"),
              std::string("#!/bin/sh\n# The input validator: the test on standard input, exit 42 "
                          "when it is valid,\n# 43 when it is not, and why on standard error.\n"
                          "case $0 in */*) here=${0%/*} ;; *) here=. ;; esac\n"
                          "exec \"$here/testcheck\" --judge --task ") +
                  task + (lf ? " --lf" : "") + " -\n");
    std::string own = scratch.file(std::string("run-") + task);
    fs::create_directory(own);
    fs::copy_file(folder + "/run", own + "/run");
    fs::copy_file(binary, own + "/testcheck");
    for (const Entry& entry : manifest_entries()) {
      if (entry.task != task) continue;
      std::string good = good_files().at(entry.name);
      std::string input = lf ? lf_form(good) : good;
      EXPECT_EQ(validate(scratch, own + "/run", input), 42) << entry.name;
      std::string changed = input;
      changed[changed.size() / 2] = 'x';
      EXPECT_EQ(validate(scratch, own + "/run", changed), 43) << entry.name;
      EXPECT_EQ(validate(scratch, own + "/run", input.substr(0, input.size() / 2)), 43);
      EXPECT_EQ(validate(scratch, own + "/run", lf ? good : lf_form(good)), 43) << entry.name;
    }
    // The junk that problemtools warns of when no validator rejects it: an empty file, bytes at
    // random, a leading zero, a space added.
    std::string first;
    for (const Entry& entry : manifest_entries()) {
      if (entry.task == task && first.empty()) first = good_files().at(entry.name);
    }
    std::string input = lf ? lf_form(first) : first;
    for (const std::string& junk :
         {std::string(), std::string("\x8f\x03 x\x7f\n\xff\xfe"), "0" + input, " " + input}) {
      EXPECT_EQ(validate(scratch, own + "/run", junk), 43) << task << " " << junk.substr(0, 20);
    }
  }
}

// The default: 2025-09, the LF form, samples where asked, limits where 2025-09 reads them, the
// validator that a judge builds with c++ alone, and the setter's own files kept.
TEST(PackIcpc, TheCurrentVersionWithSamplesLimitsAnswersPicturesAndAValidator) {
  harness::TempDir out;
  harness::TempDir scratch;
  plant_setters_files(out.path());
  std::map<std::string, std::string> setters = snapshot(out.path());
  harness::Outcome outcome = testset(
      scratch.path(),
      with({"pack", "icpc", out.path(), "--sample", "jat=1", "--sample=zum=4", "--time-limit",
            "jat=2", "--time-limit", "vos=1.5", "--memory-limit", "jat=256"},
           kAllAnswers));
  ASSERT_EQ(outcome.exit_code, 0) << outcome.out;
  EXPECT_EQ(last_line(outcome.out),
            "packed 27 tests for icpc 2025-09 into " + out.path() + ", with answers");
  for (const std::string& line : std::vector<std::string>{
           "jat: 11 tests with answers" + std::string(kPictures ? " and pictures" : "") + " in " +
               out.path() + "/jat/data (1 sample), validator in " + out.path() +
               "/jat/input_validators/testcheck; " + out.path() + "/jat/problem.yaml written",
           "no time limit for zum (--time-limit TASK=SECONDS): the format derives it from the "
           "accepted solutions (twice the slowest, rounded up to a whole second), and BAPCtools "
           "takes 1 s",
           "no memory limit for zum and vos (--memory-limit TASK=MIB): a judge's own default "
           "applies",
           "still to add for jat, zum and vos: a statement, " + out.path() +
               "/TASK/statement/problem.en.tex (or .md, .pdf), or --statement TASK=FILE",
           "problemtools loads no 2025-09 package yet: for it, pack with --format-version legacy",
           "no sample for vos (--sample TASK=NUMBER): problemtools warns \"No sample data "
           "provided\"",
           // The setter's own zum/problem.yaml is theirs, license and all.
           "no license for jat and vos: problemtools warns \"License is 'unknown'\": give one "
           "with --license NAME (and --rights-owner WHO)",
       }) {
    EXPECT_TRUE(has_line(outcome.out, line)) << line << "\n" << outcome.out;
  }
  // The setter's solution is found: only the statement is still missing.
  EXPECT_FALSE(holds(outcome.out, "an accepted solution")) << outcome.out;
  std::map<std::string, std::string> packed = snapshot(out.path());
  for (const auto& [path, bytes] : setters) EXPECT_EQ(packed[path], bytes) << path;

  for (const char* task : task_codes()) {
    std::string package = out.file(task);
    expect_package_names_and_text(package);
    std::vector<std::string> in_order;
    for (const Entry& entry : manifest_entries()) {
      if (entry.task != task) continue;
      bool sample = entry.name == "jat1.in" || entry.name == "zum4.in";
      std::string base = package + (sample ? "/data/sample/" : "/data/secret/");
      std::string input = lf_form(good_files().at(entry.name));
      EXPECT_EQ(harness::read_file(base + numbered(entry, ".in")), input) << entry.name;
      EXPECT_EQ(harness::read_file(base + numbered(entry, ".ans")), byte_count(input));
      EXPECT_FALSE(harness::exists(package + (sample ? "/data/secret/" : "/data/sample/") +
                                   numbered(entry, ".in")));
#ifdef TESTVIEW_BUILT
      EXPECT_EQ(harness::read_file(base + numbered(entry, ".png")).substr(1, 3), "PNG");
#endif
      if (!sample) in_order.push_back(numbered(entry, ".in"));
    }
    // A judge takes the tests in lexicographic order of name: that is the test order.
    std::vector<std::string> sorted = in_order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, in_order);
  }
  EXPECT_EQ(harness::read_file(out.file("zum/problem.yaml")), "name: the setter's own\n");
  std::string jat = harness::read_file(out.file("jat/problem.yaml"));
  EXPECT_EQ(yaml_keys(jat),
            (std::vector<std::string>{"problem_format_version", "name", "uuid", "limits",
                                      "limits.time_limit", "limits.memory"}))
      << jat;
  for (const char* line : {"\nproblem_format_version: 2025-09\n", "\nname: jat\n",
                           "\nuuid: 06429640-f153-8a5d-807e-2b6ca54d5635\n",
                           "\nlimits:\n  time_limit: 2\n  memory: 256\n"}) {
    EXPECT_TRUE(holds(jat, line)) << line << jat;
  }
  EXPECT_TRUE(holds(harness::read_file(out.file("vos/problem.yaml")),
                    "\nlimits:\n  time_limit: 1.5\n  time_resolution: 1.5\n"));
  expect_validators(scratch, out.path(), true);
}

// legacy: its keys only, no time limit (it has none) and the lines that say so; LF as well.
TEST(PackIcpc, TheLegacyVersionHasNoTimeLimitAndSaysSo) {
  harness::TempDir out;
  harness::TempDir scratch;
  harness::Outcome outcome =
      testset(scratch.path(), {"pack", "icpc", out.path(), "--format-version", "legacy",
                               "--time-limit", "jat=2", "--memory-limit", "zum=64"});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.out;
  EXPECT_TRUE(holds(last_line(outcome.out), "packed 27 tests for icpc legacy into " + out.path() +
                                                ", without answers for 3 tasks"));
  for (const std::string& line : std::vector<std::string>{
           "the legacy version has no key for a time limit, so --time-limit is not written: a "
           "judge takes 5 times the slowest accepted solution's time (time_multiplier)",
           "no memory limit for jat and vos (--memory-limit TASK=MIB): problemtools takes 1024 "
           "MiB",
           "still to add for jat, zum and vos: a statement, " + out.path() +
               "/TASK/problem_statement/problem.en.tex (or .pdf), or --statement TASK=FILE",
           "still to add for jat, zum and vos: an accepted solution in " + out.path() +
               "/TASK/submissions/accepted/",
           "BAPCtools loads only 2025-09 packages: for it, pack without --format-version",
           "no sample for jat, zum and vos (--sample TASK=NUMBER): problemtools warns \"No "
           "sample data provided\"",
       }) {
    EXPECT_TRUE(has_line(outcome.out, line)) << line << "\n" << outcome.out;
  }
  std::string jat = harness::read_file(out.file("jat/problem.yaml"));
  EXPECT_EQ(yaml_keys(jat), (std::vector<std::string>{"problem_format_version", "name", "uuid"}))
      << jat;
  EXPECT_TRUE(holds(jat, "\nproblem_format_version: legacy\n"));
  EXPECT_EQ(yaml_keys(harness::read_file(out.file("zum/problem.yaml"))),
            (std::vector<std::string>{"problem_format_version", "name", "uuid", "limits",
                                      "limits.memory"}));
  for (const char* task : task_codes()) expect_package_names_and_text(out.file(task));
  for (const Entry& entry : manifest_entries()) {
    EXPECT_EQ(harness::read_file(out.file(entry.task + "/data/secret/" + numbered(entry, ".in"))),
              lf_form(good_files().at(entry.name)));
  }
}

// --line-ends crlf: the set's own bytes, the validator that takes them and only them, and a line
// that says the format asks otherwise.
TEST(PackIcpc, TheSetsOwnLineEndsWhenAskedForWithTheirValidator) {
  harness::TempDir out;
  harness::TempDir scratch;
  harness::Outcome outcome =
      testset(scratch.path(), with({"pack", "icpc", out.path(), "--line-ends=crlf"}, kAllAnswers));
  ASSERT_EQ(outcome.exit_code, 0) << outcome.out;
  EXPECT_TRUE(has_line(outcome.out,
                       "the tests keep their CR LF line ends, which icpc asks to be LF alone: a "
                       "judge warns about each"));
  for (const Entry& entry : manifest_entries()) {
    std::string base = out.file(entry.task + "/data/secret/" + numbered(entry, ""));
    EXPECT_EQ(harness::read_file(base + ".in"), good_files().at(entry.name));
    EXPECT_EQ(harness::read_file(base + ".ans"), byte_count(good_files().at(entry.name)));
  }
  expect_validators(scratch, out.path(), false);
  // --lf names the LF form as before.
  harness::TempDir again;
  ASSERT_EQ(testset(scratch.path(), {"pack", "icpc", again.path(), "--lf"}).exit_code, 0);
  EXPECT_EQ(harness::read_file(again.file("jat/data/secret/01-jat1.in")),
            lf_form(good_files().at("jat1.in")));
}

#ifdef TESTSET_ZIPS
// The names and bytes of a zip, in the order it holds them.
std::vector<std::pair<std::string, std::string>> zip_members(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> members;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return members;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    auto at = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_index(archive, at, 0, &stat);
    std::string bytes(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, at, 0);
    zip_fread(file, bytes.data(), stat.size);
    zip_fclose(file);
    members.push_back({stat.name, bytes});
  }
  zip_close(archive);
  return members;
}
#endif

// The DOS time and date of every member, in its local header and in the central directory, as
// the zip's own bytes hold them: 0 and 0x21 for 1980-01-01 00:00; and no extra field, which
// could hold another time.
void expect_fixed_times(const std::string& zip) {
  std::string bytes = harness::read_file(zip);
  auto number = [&](size_t at, size_t size) {
    uint32_t value = 0;
    for (size_t i = size; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  size_t local = 0;
  size_t central = 0;
  for (size_t at = 0; at + 46 <= bytes.size(); ++at) {
    uint32_t signature = number(at, 4);
    if (signature == 0x04034b50) {
      ++local;
      EXPECT_EQ(number(at + 10, 2), 0u) << "the time of a local header at " << at;
      EXPECT_EQ(number(at + 12, 2), 0x21u) << "the date of a local header at " << at;
      EXPECT_EQ(number(at + 28, 2), 0u) << "an extra field at " << at;
      at += 29 + number(at + 26, 2) + number(at + 18, 4);
    } else if (signature == 0x02014b50) {
      ++central;
      EXPECT_EQ(number(at + 12, 2), 0u) << "the time of a central entry at " << at;
      EXPECT_EQ(number(at + 14, 2), 0x21u) << "the date of a central entry at " << at;
      EXPECT_EQ(number(at + 30, 2), 0u) << "an extra field at " << at;
      EXPECT_EQ(number(at + 38, 4), 0100644u << 16) << "the mode of a central entry at " << at;
    }
  }
  EXPECT_GT(local, 0u);
  EXPECT_EQ(local, central);
}

// A complete problem archive at the root of each zip: problem.yaml first with the limits where
// DOMjudge reads them, the samples and the tests in order; every member at 1980-01-01 00:00, so
// that two packs give the same bytes.
TEST(PackDomjudge, ProblemArchivesWithTheirRootAndFixedTimes) {
#ifndef TESTSET_ZIPS
  GTEST_SKIP() << "testset is built without libzip";
#else
  harness::TempDir first;
  harness::TempDir second;
  harness::TempDir scratch;
  for (const harness::TempDir* out : {&first, &second}) {
    harness::Outcome outcome =
        testset(scratch.path(), with({"pack", "domjudge", out->path(), "--sample", "vos=5",
                                      "--time-limit", "jat=3", "--memory-limit", "jat=512"},
                                     kAllAnswers));
    ASSERT_EQ(outcome.exit_code, 0) << outcome.out;
    EXPECT_TRUE(has_line(
        outcome.out, "upload " + out->path() +
                         "/TASK.zip as a new problem, or into the "
                         "problem whose external id is TASK, whose tests the zip's then replace"))
        << outcome.out;
    EXPECT_TRUE(has_line(outcome.out,
                         "no time limit for zum and vos (--time-limit TASK=SECONDS): a new "
                         "problem gets 10 s, and one that the zip is uploaded into keeps its "
                         "own"))
        << outcome.out;
  }
  for (const char* task : task_codes()) {
    std::string zip = std::string(task) + ".zip";
    EXPECT_EQ(harness::read_file(first.file(zip)), harness::read_file(second.file(zip))) << zip;
    expect_fixed_times(first.file(zip));
    std::vector<std::pair<std::string, std::string>> members = zip_members(first.file(zip));
    ASSERT_FALSE(members.empty());
    EXPECT_EQ(members[0].first, "problem.yaml");
    std::string yaml = members[0].second;
    EXPECT_TRUE(holds(yaml, std::string("\nname: ") + task + "\n")) << yaml;
    EXPECT_EQ(holds(yaml, "\nlimits:\n  time_limit: 3\n  memory: 512\n"),
              std::string(task) == "jat")
        << yaml;
    std::vector<std::pair<std::string, std::string>> expected = {members[0]};
    for (const Entry& entry : manifest_entries()) {
      if (entry.task != task) continue;
      std::string folder = entry.name == "vos5.in" ? "data/sample/" : "data/secret/";
      std::string input = lf_form(good_files().at(entry.name));
      expected.push_back({folder + numbered(entry, ".in"), input});
      expected.push_back({folder + numbered(entry, ".ans"), byte_count(input)});
#ifdef TESTVIEW_BUILT
      // Each test's picture follows its answer.
      size_t at = expected.size();
      if (at < members.size()) {
        EXPECT_EQ(members[at].first, folder + numbered(entry, ".png"));
        expected.push_back(members[at]);
      }
#endif
    }
    EXPECT_EQ(members, expected);
  }
  EXPECT_EQ(harness::list_dir(first.path()),
            (std::vector<std::string>{"jat.zip", "testset-domjudge.sha256", "vos.zip", "zum.zip"}));
#endif
}

TEST(PackCms, TasksWithTheSetsBytesTheirLimitsAndPublicTests) {
  harness::TempDir out;
  harness::TempDir scratch;
  plant_setters_files(out.path());  // vos has its own task.yaml
  fs::create_directories(out.file("zum/statement"));
  harness::write_file(out.file("zum/statement/statement.pdf"), "%PDF");
  // jat's solution counts its open descriptors: only the standard three reach it (and the
  // one of ls's own listing), none of another run's files.
  harness::Outcome outcome =
      testset(scratch.path(), {"pack", "cms", out.path(), "--answers", "zum=wc -c", "--answers",
                               "jat=ls /proc/self/fd | wc -l", "--sample", "jat=1", "--sample",
                               "jat=7", "--time-limit", "jat=1.25", "--memory-limit", "jat=128"});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.out;
  std::map<std::string, int> count;
  for (const Entry& entry : manifest_entries()) {
    std::string k = std::to_string(count[entry.task]++);
    const std::string& good = good_files().at(entry.name);
    EXPECT_EQ(harness::read_file(out.file(entry.task + "/input/input" + k + ".txt")), good);
    std::string answer = out.file(entry.task + "/output/output" + k + ".txt");
    EXPECT_EQ(harness::exists(answer), entry.task != "vos");
    if (entry.task != "vos") {
      EXPECT_EQ(harness::read_file(answer), entry.task == "zum" ? byte_count(good) : "4\n");
    }
  }
  std::string yaml = harness::read_file(out.file("jat/task.yaml"));
  for (const char* line :
       {"\nname: jat\n", "\ntitle: jat\n", "\nn_input: 11\n", "\ntime_limit: 1.25\n",
        "\nmemory_limit: 128\n", "\npublic_testcases: \"0,5\"\n", "\ninfile: \"\"\n",
        "\noutfile: \"\"\n", "\ntoken_mode: disabled\n"}) {
    EXPECT_TRUE(holds(yaml, line)) << line << yaml;
  }
  EXPECT_FALSE(holds(harness::read_file(out.file("zum/task.yaml")), "public_testcases"));
  EXPECT_EQ(harness::read_file(out.file("vos/task.yaml")), "name: the setter's own\n");
  EXPECT_TRUE(holds(outcome.out, "vos/task.yaml is yours and is kept (it must say n_input: 8)"));
  // zum has its statement; the others are told what the loader needs.
  EXPECT_TRUE(has_line(outcome.out, "still to add for jat and vos: a statement, " + out.path() +
                                        "/TASK/statement/statement.pdf (or --statement "
                                        "TASK=FILE), or import with -S: "
                                        "cmsImportTask -L italy_yaml -S " +
                                        out.path() + "/TASK"))
      << outcome.out;
  EXPECT_TRUE(has_line(outcome.out,
                       "no time limit for zum and vos (--time-limit TASK=SECONDS): "
                       "the task has no time limit"));
  EXPECT_FALSE(holds(outcome.out, ".png"));
}

// The options of pack refused before anything runs, each with its reason.
TEST(Pack, RefusesWhatItCannotPack) {
  harness::TempDir out;
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"pack", "icpc", out.path(), "--format-version", "legacy-icpc"},
       "testset: --format-version of icpc takes 2025-09 or legacy, not legacy-icpc"},
      {{"pack", "cms", out.path(), "--format-version", "legacy"},
       "testset: cms has no versions: --format-version is icpc's"},
      {{"pack", "icpc", out.path(), "--sample", "jat=6"},
       "testset: jat has no test 6: its tests are 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12"},
      {{"pack", "icpc", out.path(), "--time-limit", "jat=0"}, "testset: --time-limit takes"},
      {{"pack", "icpc", out.path(), "--time-limit", "jat=1.2345"}, "testset: --time-limit takes"},
      {{"pack", "icpc", out.path(), "--memory-limit", "abc=5"}, "testset: --memory-limit takes"},
      {{"pack", "icpc", out.path(), "--line-ends", "cr"},
       "testset: --line-ends takes lf or crlf, not cr"},
      {{"pack", "icpc", out.path(), "--answer-limit", "0"}, "testset: --answer-limit takes"},
      {{"pack", "icpc", out.path(), "--view"}, "testset: --view is no option of pack"},
      {{"pack", "zip", out.path()}, "testset: unknown format zip: icpc, domjudge or cms"},
      // The operands: each missing one named, and the first one too many, shown escaped.
      {{"pack"}, "testset: pack needs FORMAT and OUT\n"},
      {{"pack", "cms"}, "testset: pack needs OUT after cms\n"},
      {{"pack", "zip"}, "testset: unknown format zip: icpc, domjudge or cms\n"},
      {{"pack", "cms", out.path(), "o2", "o3"},
       "testset: pack takes only FORMAT and OUT, not o2\n"},
      {{"pack", "icpc", out.path(), "--lf", "o\x1b[2J\n"},
       "testset: pack takes only FORMAT and OUT, not o\\x1b[2J\\n\n"},
      // A statement of a kind that no format takes, or that this one does not.
      {{"pack", "icpc", out.path(), "--statement", "jat=s.docx"},
       "testset: --statement takes TASK=FILE with TASK jat, zum or vos and FILE a .tex, .md, "
       ".pdf, .html or .txt, not jat=s.docx"},
      {{"pack", "icpc", out.path(), "--format-version", "legacy", "--statement", "zum=s.md"},
       "testset: icpc legacy takes a statement as .tex or .pdf, not .md: --statement zum=s.md"},
      {{"pack", "icpc", out.path(), "--statement", "vos=s.html"},
       "testset: icpc 2025-09 takes a statement as .tex, .md or .pdf, not .html"},
      {{"pack", "domjudge", out.path(), "--statement", "jat=s.tex"},
       "testset: domjudge takes a statement as .pdf, .html or .txt, not .tex"},
      {{"pack", "cms", out.path(), "--statement", "jat=s.txt"},
       "testset: cms takes a statement as .pdf, not .txt"},
      {{"pack", "icpc", out.path(), "--statement", "jat=a.pdf", "--statement", "jat=b.pdf"},
       "testset: --statement given twice for jat"},
      // A license of the format's list, with a rights owner where its rules ask for one.
      {{"pack", "icpc", out.path(), "--license", "cc-by"},
       "testset: icpc 2025-09 takes the licenses unknown, public domain, cc0, cc by, cc by-sa, "
       "educational, permission, not cc-by"},
      {{"pack", "domjudge", out.path(), "--license", "cc by-sa"},
       "testset: --license cc by-sa needs --rights-owner WHO: domjudge asks for the owner of the "
       "rights unless the license is unknown or public domain"},
      {{"pack", "icpc", out.path(), "--format-version", "legacy", "--license", "public domain",
        "--rights-owner", "Ann"},
       "testset: --rights-owner is not given for public domain"},
      {{"pack", "icpc", out.path(), "--rights-owner", "Ann\nlicense: cc0"},
       "testset: --rights-owner takes a line of text"},
      {{"pack", "icpc", out.path(), "--solutions", "s", "--time-resolution", "0.4",
        "--time-limit", "zum=1.5"},
       "testset: --time-limit zum=1.5 is no multiple of --time-resolution 0.4"},
      // The options of the runs, with no solutions to run.
      {{"pack", "icpc", out.path(), "--jobs", "2"},
       "testset: --time-multipliers, --time-resolution, --timeout and --jobs are for the runs of "
       "the solutions: pack takes them with --solutions or --solution"},
      // An option of one value given twice would have the last win in silence, and an empty
      // version would read as none given.
      {{"pack", "icpc", out.path(), "--format-version", ""},
       "testset: --format-version needs 2025-09 or legacy"},
      {{"pack", "icpc", out.path(), "--format-version", "legacy", "--format-version=2025-09"},
       "testset: --format-version given twice\n"},
      {{"pack", "icpc", out.path(), "--lf", "--line-ends", "crlf"},
       "testset: --line-ends given twice (--lf sets it too)\n"},
      {{"pack", "icpc", out.path(), "--line-ends", "lf", "--line-ends", "lf"},
       "testset: --line-ends given twice\n"},
      {{"pack", "icpc", out.path(), "--answer-limit", "1", "--answer-limit=2"},
       "testset: --answer-limit given twice\n"},
      {{"pack", "icpc", out.path(), "--answer-timeout", "5", "--answer-timeout", "5"},
       "testset: --answer-timeout given twice\n"},
      {{"pack", "icpc", out.path(), "--programs", "a", "--programs", "b"},
       "testset: --programs given twice\n"},
  };
  for (const Case& c : cases) {
    harness::Outcome outcome = testset(out.path(), c.args);
    EXPECT_EQ(outcome.exit_code, 2) << c.says;
    EXPECT_EQ(outcome.out.rfind(c.says, 0), 0u) << outcome.out;
  }
  EXPECT_TRUE(harness::list_dir(out.path()).empty());
  harness::Outcome help = testset(out.path(), {"--help"});
  EXPECT_TRUE(holds(help.out, "130 stopped by Ctrl-C")) << help.out;
}

// A control byte in a path or in what a solution says on standard error is shown escaped: each
// line of the report is one line on the terminal, and no escape sequence reaches it.
TEST(Pack, ControlBytesAreShownEscapedSoOneFailureIsOneLine) {
  harness::TempDir top;
  const std::string raw = top.file("out\n\x1b[31mred\xc2\x9b\xff");
  const std::string shown = top.file("out\\n\\x1b[31mred\\xc2\\x9b\\xff");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> lines;  // the whole output, line by line
  } cases[] = {
      {"a folder that is missing",
       {"verify", raw},
       {"testset: " + shown + ": No such file or directory"}},
      {"a failing solution",
       {"pack", "cms", raw, "--answers", "jat=printf '\\033[2J\\rgone\\tnow\\n' >&2; exit 3"},
       {"testset: the solution failed on jat1: exit code 3",
        "the last lines of its standard error:", "\\x1b[2J\\rgone\\tnow",
        "testset: " + shown + " is left as it was"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::Outcome outcome = testset(top.path(), c.args);
    EXPECT_NE(outcome.exit_code, 0);
    // The lines of the set that a pack proves come as well, on standard output.
    std::vector<std::string> lines = lines_of(outcome.out);
    EXPECT_NE(std::search(lines.begin(), lines.end(), c.lines.begin(), c.lines.end()),
              lines.end())
        << outcome.out;
    for (char byte : outcome.out) {
      EXPECT_TRUE(byte == '\n' || static_cast<unsigned char>(byte) >= 0x20) << outcome.out;
    }
  }
}

// ---- pack: the setter's material --------------------------------------------------------------

// The bytes of a file of a package in OUT: a folder's own file, or a member of the zip.
std::string packed_file(const std::string& out, const std::string& format, const char* task,
                        const std::string& path) {
  if (format != "domjudge") {
    std::string file = out + "/" + task + "/" + path;
    return harness::exists(file) ? harness::read_file(file) : "";
  }
#ifdef TESTSET_ZIPS
  for (const auto& [name, bytes] : zip_members(out + "/" + task + ".zip")) {
    if (name == path) return bytes;
  }
#endif
  return "";
}

// --statement, --license and --rights-owner carried where each format reads them: the statement's
// own bytes at its place, the rights in the description, no line that asks for them; and a
// sample whose lines are too long for a statement named among the last lines.
TEST(PackCarries, TheStatementAndTheRightsWhereEachFormatReadsThem) {
  harness::TempDir scratch;
  harness::write_file(scratch.file("jat.tex"), "\\problemname{jat}\n");
  harness::write_file(scratch.file("jat.pdf"), "%PDF-1.4 jat\n");
  harness::write_file(scratch.file("zum.md"), "# zum\n");
  harness::write_file(scratch.file("zum.html"), "<p>zum</p>\n");
  harness::write_file(scratch.file("vos.pdf"), "%PDF-1.4 vos\n");
  harness::write_file(scratch.file("vos.txt"), "vos\n");
  struct Case {
    std::vector<std::string> format;
    std::vector<std::string> statements;                      // TASK=FILE for each task
    std::vector<std::pair<std::string, std::string>> placed;  // task, path: from its file
    const char* description;                                  // empty: none for the rights
  } cases[] = {
      {{"icpc"},
       {"jat=jat.tex", "zum=zum.md", "vos=vos.pdf"},
       {{"jat", "statement/problem.en.tex"},
        {"zum", "statement/problem.en.md"},
        {"vos", "statement/problem.en.pdf"}},
       "problem.yaml"},
      {{"icpc", "--format-version", "legacy"},
       {"jat=jat.tex", "zum=vos.pdf", "vos=jat.tex"},
       {{"jat", "problem_statement/problem.en.tex"},
        {"zum", "problem_statement/problem.en.pdf"},
        {"vos", "problem_statement/problem.en.tex"}},
       "problem.yaml"},
      {{"domjudge"},
       {"jat=jat.pdf", "zum=zum.html", "vos=vos.txt"},
       {{"jat", "problem.pdf"}, {"zum", "problem.html"}, {"vos", "problem.txt"}},
       "problem.yaml"},
      {{"cms"},
       {"jat=jat.pdf", "zum=vos.pdf", "vos=jat.pdf"},
       {{"jat", "statement/statement.pdf"},
        {"zum", "statement/statement.pdf"},
        {"vos", "statement/statement.pdf"}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format[0] + (c.format.size() > 1 ? " " + c.format[2] : ""));
#ifndef TESTSET_ZIPS
    if (c.format[0] == "domjudge") continue;
#endif
    harness::TempDir out;
    std::vector<std::string> args = {"pack"};
    args.push_back(c.format[0]);
    args.push_back(out.path());
    args.insert(args.end(), c.format.begin() + 1, c.format.end());
    for (const std::string& statement : c.statements) {
      args.insert(args.end(), {"--statement", statement});
    }
    args.insert(args.end(), {"--license", "cc by-sa", "--rights-owner", "Ann \"Quoted\" O\\Brien",
                             "--sample", "vos=5", "--sample", "zum=5", "--answers", "jat=wc -c",
                             "--answers", "zum=printf %0300d 0", "--answers", "vos=wc -c"});
    harness::Outcome outcome = testset(scratch.path(), args);
    ASSERT_EQ(outcome.exit_code, 0) << outcome.out;
    for (size_t task = 0; task < 3; ++task) {
      const auto& [code, path] = c.placed[task];
      std::string from = c.statements[task].substr(4);
      EXPECT_EQ(packed_file(out.path(), c.format[0], code.c_str(), path),
                harness::read_file(scratch.file(from)))
          << code << " " << path;
      std::string yaml = packed_file(out.path(), c.format[0], code.c_str(),
                                     c.format[0] == "cms" ? "task.yaml" : "problem.yaml");
      EXPECT_EQ(
          holds(yaml, "\nlicense: cc by-sa\nrights_owner: \"Ann \\\"Quoted\\\" O\\\\Brien\"\n"),
          *c.description != '\0')
          << yaml;
    }
    EXPECT_FALSE(holds(outcome.out, ": a statement, ")) << outcome.out;
    EXPECT_FALSE(holds(outcome.out, "no license")) << outcome.out;
    EXPECT_EQ(has_line(outcome.out,
                       "task.yaml has no key for a license, so --license and --rights-owner are "
                       "not written"),
              c.format[0] == "cms")
        << outcome.out;
    // vos5 is one line of 9999 characters; zum5's lines are short, its answer is not.
    for (const char* line :
         {"the sample vos5 has a line of 9999 characters in its input: a statement typesets its "
          "samples, and a line longer than 200 runs off its page (BAPCtools' build of a "
          "statement failed on vos5's 9999)",
          "the sample zum5 has a line of 300 characters in its answer: a statement typesets its "
          "samples, and a line longer than 200 runs off its page (BAPCtools' build of a "
          "statement failed on vos5's 9999)"}) {
      EXPECT_TRUE(has_line(outcome.out, line)) << line << "\n" << outcome.out;
    }
    EXPECT_FALSE(holds(outcome.out, "the sample zum5 has a line of 300 characters in its input"));
  }
}

// A statement is pack's own once pack has copied it: a later pack replaces it while it holds
// the bytes copied, and refuses one of the setter's in its place; a statement that cannot be read
// stops the pack before anything moves.
TEST(PackCarries, AStatementCopiedIsReplacedOnlyWhileItIsPacksOwn) {
  harness::TempDir scratch;
  harness::TempDir out;
  harness::write_file(scratch.file("first.tex"), "\\problemname{first}\n");
  harness::write_file(scratch.file("second.tex"), "\\problemname{second}\n");
  fs::create_symlink(scratch.file("first.tex"), scratch.file("link.tex"));
  ASSERT_EQ(testset(scratch.path(), {"pack", "icpc", out.path(), "--statement", "jat=first.tex"})
                .exit_code,
            0);
  std::string placed = out.file("jat/statement/problem.en.tex");
  EXPECT_EQ(harness::read_file(placed), "\\problemname{first}\n");
  harness::Outcome again =
      testset(scratch.path(), {"pack", "icpc", out.path(), "--statement", "jat=second.tex"});
  ASSERT_EQ(again.exit_code, 0) << again.out;
  EXPECT_EQ(harness::read_file(placed), "\\problemname{second}\n");
  std::map<std::string, std::string> before = snapshot(out.path());
  struct Case {
    const char* what;
    const char* statement;
    const char* says;
  } cases[] = {
      {"missing", "jat=gone.tex", "testset: cannot copy the statement gone.tex: "},
      {"a link", "jat=link.tex", "testset: cannot copy the statement link.tex: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::Outcome outcome =
        testset(scratch.path(), {"pack", "icpc", out.path(), "--statement", c.statement});
    EXPECT_EQ(outcome.exit_code, 2) << outcome.out;
    EXPECT_TRUE(has_line_starting(outcome.out, c.says)) << outcome.out;
    EXPECT_EQ(snapshot(out.path()), before);
  }
  // The setter's edit makes the statement theirs.
  harness::write_file(placed, "\\problemname{edited}\n");
  before = snapshot(out.path());
  harness::Outcome refused =
      testset(scratch.path(), {"pack", "icpc", out.path(), "--statement", "jat=first.tex"});
  EXPECT_EQ(refused.exit_code, 2) << refused.out;
  EXPECT_TRUE(holds(refused.out, placed + " is not a file that testset pack wrote")) << refused.out;
  EXPECT_EQ(snapshot(out.path()), before);
  // A pack without the statement leaves the copy of an earlier one, which is the setter's from
  // then on, and says so.
  harness::TempDir other;
  ASSERT_EQ(testset(scratch.path(), {"pack", "icpc", other.path(), "--statement", "jat=first.tex"})
                .exit_code,
            0);
  harness::Outcome without = testset(scratch.path(), {"pack", "icpc", other.path()});
  ASSERT_EQ(without.exit_code, 0) << without.out;
  EXPECT_EQ(harness::read_file(other.file("jat/statement/problem.en.tex")),
            "\\problemname{first}\n");
  EXPECT_TRUE(has_line(without.out, "left " + other.path() +
                                        "/jat/statement/problem.en.tex, which an earlier pack "
                                        "copied there and this one does not: it is yours now, "
                                        "to remove if it is no longer wanted"))
      << without.out;
  EXPECT_FALSE(holds(harness::read_file(other.file("testset-icpc.sha256")), "statement"));
}

// A description that the setter has made their own is kept, and so an option that pack would
// write into it would be dropped: pack names the option and the file and stops, OUT as it was.
// An option that the format has no key for is dropped in any case, and said so, as before.
TEST(PackCarries, AnOptionThatAKeptDescriptionWouldDropStopsThePack) {
  harness::TempDir scratch;
  harness::TempDir icpc;
  harness::TempDir cms;
  ASSERT_EQ(testset(scratch.path(), {"pack", "icpc", icpc.path()}).exit_code, 0);
  ASSERT_EQ(testset(scratch.path(), {"pack", "cms", cms.path()}).exit_code, 0);
  harness::write_file(icpc.file("jat/problem.yaml"), "name: jat\nlicense: cc0\n");
  harness::write_file(cms.file("zum/task.yaml"), "name: zum\ntitle: Zum\nn_input: 8\n");
  struct Case {
    const harness::TempDir& out;
    std::vector<std::string> options;
    int exit_code;
    std::string says;  // a line of what it says, OUT replaced by the folder
  } cases[] = {
      {icpc,
       {"--time-limit", "jat=2", "--time-limit", "zum=3"},
       2,
       "  OUT/jat/problem.yaml is yours (pack did not write it as it is now), so --time-limit "
       "jat=2 would not be written into it: write that into it yourself and leave the option "
       "out, or remove the file for pack to write it afresh"},
      {icpc,
       {"--memory-limit", "jat=256", "--license", "cc0", "--rights-owner", "Ann"},
       2,
       "  OUT/jat/problem.yaml is yours (pack did not write it as it is now), so --memory-limit "
       "jat=256, --license cc0, --rights-owner Ann would not be written into it: write that into "
       "it yourself and leave the option out, or remove the file for pack to write it afresh"},
      {cms,
       {"--sample", "zum=4", "--sample", "zum=6"},
       2,
       "  OUT/zum/task.yaml is yours (pack did not write it as it is now), so --sample zum=4 "
       "--sample zum=6 would not be written into it: write that into it yourself and leave the "
       "option out, or remove the file for pack to write it afresh"},
      // Legacy has no key for a time limit, and problem.yaml none for a sample.
      {icpc,
       {"--format-version", "legacy", "--time-limit", "jat=2", "--sample", "jat=1"},
       0,
       "the legacy version has no key for a time limit, so --time-limit is not written: a judge "
       "takes 5 times the slowest accepted solution's time (time_multiplier)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + c.options[1]);
    std::map<std::string, std::string> before = snapshot(c.out.path());
    std::vector<std::string> args = {"pack", &c.out == &cms ? "cms" : "icpc", c.out.path()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    harness::Outcome outcome = testset(scratch.path(), args);
    EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.out;
    std::string line = c.says;
    if (line.find("OUT") != std::string::npos) line.replace(line.find("OUT"), 3, c.out.path());
    EXPECT_TRUE(has_line(outcome.out, line)) << line << "\n" << outcome.out;
    if (c.exit_code != 0) {
      EXPECT_TRUE(has_line(outcome.out, "testset: " + c.out.path() +
                                            " is left as it was, since options given would not "
                                            "be written:"))
          << outcome.out;
      EXPECT_EQ(snapshot(c.out.path()), before);
    }
  }
  EXPECT_EQ(harness::read_file(icpc.file("jat/problem.yaml")), "name: jat\nlicense: cc0\n");
}

// The setter's solutions for pack --solutions, small Python programs of the test's own: the
// answer is the count of the bytes that end no line, the same in either form of line ends, and
// each program goes wrong in its own way on jat3 alone (431 such bytes).
const char kRightAnswer[] =
    "import sys\n"
    "data = sys.stdin.buffer.read()\n"
    "count = len(data) - data.count(b'\\r') - data.count(b'\\n')\n";

void plant_solutions(const std::string& folder) {
  struct Solution {
    const char* path;
    const char* on_jat3;  // what it does there, as Python
  } solutions[] = {
      {"jat/accepted/right.py", ""},
      {"jat/wrong_answer/one_more.py", "if count == 431: count += 1\n"},
      {"jat/run_time_error/crash.py", "if count == 431: sys.exit(3)\n"},
      {"jat/brute_force/crash.py", "if count == 431: sys.exit(4)\n"},
      {"jat/rejected/one_less.py", "if count == 431: count -= 1\n"},
      {"zum/accepted/right.py", ""},
      {"vos/accepted/right.py", ""},
  };
  for (const Solution& solution : solutions) {
    fs::create_directories(fs::path(folder + "/" + solution.path).parent_path());
    harness::write_file(folder + "/" + solution.path,
                        std::string(kRightAnswer) + solution.on_jat3 + "print(count)\n");
  }
  harness::write_file(folder + "/jat/submissions.yaml", "accepted:\n  permitted: [AC]\n");
  // A program of several files is a folder, which is copied whole but for a name that begins
  // with a dot.
  fs::create_directories(folder + "/vos/accepted/two_files");
  harness::write_file(folder + "/vos/accepted/two_files/__main__.py",
                      "import count\nprint(count.count())\n");
  harness::write_file(folder + "/vos/accepted/two_files/count.py",
                      "import sys\n\n\ndef count():\n    data = sys.stdin.buffer.read()\n"
                      "    return len(data) - data.count(b'\\r') - data.count(b'\\n')\n");
  harness::write_file(folder + "/vos/accepted/two_files/.notes", "not copied\n");
}

// What a version's rules ask of a package, as far as judge-formats.md lists the package
// verifier's errors and warnings: a package packed with everything a judge needs meets them all.
struct VersionRules {
  std::set<std::string> keys;  // of problem.yaml, as yaml_keys names them
  const char* statement;
  std::set<std::string> in_submissions;  // the verdict folders, and files
};

void expect_the_rules_met(const std::string& package, const VersionRules& rules) {
  expect_package_names_and_text(package);
  std::string yaml = harness::read_file(package + "/problem.yaml");
  for (const std::string& key : yaml_keys(yaml)) EXPECT_EQ(rules.keys.count(key), 1u) << key;
  EXPECT_TRUE(holds(yaml, "\nname: ")) << yaml;  // with the statement, its language is en
  EXPECT_TRUE(holds(yaml, "\nuuid: ")) << yaml;
  EXPECT_TRUE(holds(yaml, "\nlicense: ")) << yaml;  // else "License is 'unknown'"
  EXPECT_FALSE(holds(yaml, "license: unknown")) << yaml;
  EXPECT_TRUE(holds(yaml, "\nrights_owner: ")) << yaml;  // cc by needs an owner
  EXPECT_TRUE(harness::exists(package + "/" + rules.statement));
  EXPECT_FALSE(harness::list_dir(package + "/submissions/accepted").empty());
  EXPECT_TRUE(harness::exists(package + "/input_validators/testcheck/build"));
  std::set<std::string> inputs;
  for (const char* group : {"/data/sample", "/data/secret"}) {
    std::vector<std::string> names = harness::list_dir(package + group);
    EXPECT_FALSE(names.empty()) << group;  // "No sample data provided", "No secret data"
    for (const std::string& name : names) {
      std::string base = name.substr(0, name.rfind('.'));
      std::string ending = name.substr(name.rfind('.'));
      if (ending == ".png") continue;
      // Every .in has its .ans and the other way round, and no two inputs are the same.
      EXPECT_TRUE(
          harness::exists(package + group + "/" + base + (ending == ".in" ? ".ans" : ".in")))
          << name;
      if (ending == ".in") {
        EXPECT_TRUE(inputs.insert(harness::read_file(package + group + "/" + name)).second)
            << name << ": identical inputs";
      }
    }
  }
  for (const std::string& name : harness::list_dir(package + "/submissions")) {
    EXPECT_EQ(rules.in_submissions.count(name), 1u) << name;
  }
}

const std::set<std::string> kLegacyPackageKeys = {"problem_format_version",
                                                  "name",
                                                  "uuid",
                                                  "license",
                                                  "rights_owner",
                                                  "limits",
                                                  "limits.time_multiplier",
                                                  "limits.time_safety_margin",
                                                  "limits.memory"};
const VersionRules kLegacyRules = {
    kLegacyPackageKeys,
    "problem_statement/problem.en.tex",
    {"accepted", "partially_accepted", "wrong_answer", "time_limit_exceeded", "run_time_error"}};
const VersionRules k2025Rules = {
    {"problem_format_version", "name", "uuid", "license", "rights_owner", "limits",
     "limits.time_limit", "limits.time_resolution", "limits.time_multipliers",
     "limits.time_multipliers.ac_to_time_limit", "limits.time_multipliers.time_limit_to_tle",
     "limits.memory"},
    "statement/problem.en.tex",
    {"accepted", "rejected", "wrong_answer", "time_limit_exceeded", "run_time_error", "brute_force",
     "submissions.yaml"}};

// pack --solutions judges first, then copies each solution where the format runs solutions of
// its folder, with submissions.yaml for 2025-09 and a line for what is left out; the answers
// come from the first accepted solution, and the limits the runs had are written where each
// format reads them.
TEST(PackCarries, TheSolutionsJudgedAndCopiedWhereEachFormatRunsThem) {
  harness::TempDir scratch;
  plant_solutions(scratch.file("solutions"));
  harness::write_file(scratch.file("statement.tex"), "\\problemname{x}\n");
  harness::write_file(scratch.file("statement.pdf"), "%PDF-1.4\n");
  const std::vector<std::string> copied_everywhere = {
      "jat/submissions/accepted/right.py", "jat/submissions/wrong_answer/one_more.py",
      "jat/submissions/run_time_error/crash.py", "zum/submissions/accepted/right.py",
      "vos/submissions/accepted/right.py", "vos/submissions/accepted/two_files/__main__.py",
      "vos/submissions/accepted/two_files/count.py"};
  const std::vector<std::string> copied_by_2025 = {"jat/submissions/brute_force/crash.py",
                                                   "jat/submissions/rejected/one_less.py",
                                                   "jat/submissions/submissions.yaml"};
  struct Case {
    std::vector<std::string> format;
    const char* statement;
    bool all_folders;    // the six verdict folders and submissions.yaml
    bool copies;         // any solution at all
    std::string limits;  // the limits as the description holds them, for jat
    std::string says;    // lines among the last, an LF between them ("" none)
  } cases[] = {
      // A rule of the setter's own, which 2025-09 carries so that the limit is derived as here.
      {{"icpc", "--time-multipliers", "AC=3,TLE=1.25", "--time-resolution", "0.5"},
       "statement.tex",
       true,
       true,
       "\nlimits:\n  time_limit: 0.5\n  time_resolution: 0.5\n  time_multipliers:\n    "
       "ac_to_time_limit: 3.0\n    time_limit_to_tle: 1.25\n  memory: 2048\n",
       ""},
      {{"icpc", "--format-version", "legacy"},
       "statement.tex",
       false,
       true,
       "\nlimits:\n  time_multiplier: 2.0\n  time_safety_margin: 1.5\n  memory: 2048\n",
       "left out, since icpc legacy runs the solutions of accepted/, wrong_answer/, "
       "time_limit_exceeded/ and run_time_error/ alone: jat brute_force/crash.py and jat "
       "rejected/one_less.py\n"
       "the legacy version has no key for a time limit: its limits.time_multiplier and "
       "limits.time_safety_margin are judge's, 2.0 and 1.5, so that the verifier derives the "
       "limit from the accepted solutions by judge's rule (the runs had jat 1 s, zum 1 s and "
       "vos 1 s)"},
      {{"domjudge"},
       "statement.pdf",
       false,
       true,
       "\nlimits:\n  time_limit: 1\n  memory: 2048\n",
       "DOMjudge submits the zip's solutions only into a problem of a contest, for a team, with "
       "allow_submit on, and each only up to its source size limit (sourcesize_limit, 256 kB by "
       "default)"},
      {{"cms"},
       "statement.pdf",
       false,
       false,
       "\ntime_limit: 1\nmemory_limit: 2048\n",
       "cms takes no solutions of the jury: none of the 8 judged is copied"},
  };
  // The packs run side by side, each into a folder of its own.
  harness::TempDir outs[std::size(cases)];
  pid_t packs[std::size(cases)] = {};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
#ifndef TESTSET_ZIPS
    if (c.format[0] == "domjudge") continue;
#endif
    std::vector<std::string> args = {"pack", c.format[0], outs[i].path()};
    args.insert(args.end(), c.format.begin() + 1, c.format.end());
    args.insert(args.end(),
                {"--solutions", scratch.file("solutions"), "--license", "cc by", "--rights-owner",
                 "Ann", "--sample", "jat=3", "--sample", "zum=5", "--sample", "vos=7"});
    for (const char* task : {"jat", "zum", "vos"}) {
      args.insert(args.end(), {"--statement", std::string(task) + "=" + c.statement});
    }
    packs[i] = start_testset(scratch.path(), scratch.file("said" + std::to_string(i)), args);
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.format.back());
    if (packs[i] == 0) continue;
    const harness::TempDir& out = outs[i];
    harness::Outcome outcome;
    outcome.exit_code = exit_code_of(packs[i]);
    outcome.out = harness::read_file(scratch.file("said" + std::to_string(i)));
    EXPECT_EQ(outcome.exit_code, 0) << outcome.out;
    if (outcome.exit_code != 0) continue;  // the others are still waited for
    for (const std::string& line : lines_of(c.says)) {
      EXPECT_TRUE(has_line(outcome.out, line)) << line << "\n" << outcome.out;
    }
    // Nothing is still to add: the solutions, the statement, the license, the limits are there.
    EXPECT_FALSE(holds(outcome.out, "still to add")) << outcome.out;
    EXPECT_FALSE(holds(outcome.out, "no license")) << outcome.out;
    EXPECT_FALSE(holds(outcome.out, "no time limit")) << outcome.out;
    EXPECT_FALSE(holds(outcome.out, "no memory limit")) << outcome.out;
    EXPECT_TRUE(holds(last_line(outcome.out), ", with answers")) << outcome.out;
    for (const std::string& path : copied_everywhere) {
      std::string task = path.substr(0, 3);
      std::string inside = path.substr(4);
      std::string bytes = packed_file(out.path(), c.format[0], task.c_str(), inside);
      std::string from = scratch.file("solutions/" + task + "/" +
                                      inside.substr(std::string("submissions/").size()));
      EXPECT_EQ(bytes, c.copies ? harness::read_file(from) : "") << path;
    }
    for (const std::string& path : copied_by_2025) {
      std::string task = path.substr(0, 3);
      std::string inside = path.substr(4);
      std::string from = scratch.file("solutions/" + task + "/" +
                                      inside.substr(std::string("submissions/").size()));
      EXPECT_EQ(packed_file(out.path(), c.format[0], task.c_str(), inside),
                c.all_folders ? harness::read_file(from) : "")
          << path;
    }
    EXPECT_EQ(packed_file(out.path(), c.format[0], "vos",
                          "submissions/accepted/two_files/.notes"),
              "");
    std::string description = packed_file(out.path(), c.format[0], "jat",
                                          c.format[0] == "cms" ? "task.yaml" : "problem.yaml");
    EXPECT_TRUE(holds(description, c.limits)) << description;
    // The answers of the first accepted solution: the count of bytes that end no line.
    for (const Entry& entry : manifest_entries()) {
      std::string good = good_files().at(entry.name);
      size_t count = good.size() - static_cast<size_t>(std::count(good.begin(), good.end(), '\r')) -
                     static_cast<size_t>(std::count(good.begin(), good.end(), '\n'));
      std::string answer =
          c.format[0] == "cms"
              ? harness::read_file(out.file(entry.task + "/output/output" +
                                            std::to_string(std::stoi(numbered(entry, "")) - 1) +
                                            ".txt"))
              : packed_file(out.path(), c.format[0], entry.task.c_str(),
                            std::string(entry.name == "jat3.in" || entry.name == "zum5.in" ||
                                                entry.name == "vos7.in"
                                            ? "data/sample/"
                                            : "data/secret/") +
                                numbered(entry, ".ans"));
      EXPECT_EQ(answer, std::to_string(count) + "\n") << entry.name;
    }
    if (c.format[0] == "icpc") {
      for (const char* task : {"jat", "zum", "vos"}) {
        expect_the_rules_met(out.file(task), c.format[1] == "--format-version" ? kLegacyRules
                                                                               : k2025Rules);
      }
    }
  }
}

// A pack whose solutions do not all do what their folders expect is not made: exit 1 and OUT as
// it was. And a description of the setter's that the limits of the runs would not go into stops
// the pack as an option would.
TEST(PackCarries, SolutionsThatMissTheirExpectationsMakeNoPack) {
  harness::TempDir scratch;
  harness::TempDir out;
  plant_solutions(scratch.file("solutions"));
  plant_setters_files(out.path());
  // A wrong answer that is right everywhere.
  fs::create_directories(scratch.file("solutions/zum/wrong_answer"));
  harness::write_file(scratch.file("solutions/zum/wrong_answer/right_after_all.py"),
                      std::string(kRightAnswer) + "print(count)\n");
  std::map<std::string, std::string> before = snapshot(out.path());
  harness::Outcome missed = testset(
      scratch.path(), {"pack", "icpc", out.path(), "--solutions", scratch.file("solutions")});
  EXPECT_EQ(missed.exit_code, 1) << missed.out;
  EXPECT_TRUE(has_line(missed.out,
                       "testset: the solutions do not all do what is expected of "
                       "them: nothing is packed, " +
                           out.path() + " is left as it was"))
      << missed.out;
  EXPECT_EQ(snapshot(out.path()), before);
  // zum's problem.yaml is the setter's own. (The folder is named relative to the current one,
  // which the builds of the solutions, each in a folder of its own, must not depend on.)
  fs::remove(scratch.file("solutions/zum/wrong_answer/right_after_all.py"));
  harness::Outcome kept =
      testset(scratch.path(), {"pack", "icpc", out.path(), "--solutions", "solutions"});
  EXPECT_EQ(kept.exit_code, 2) << kept.out;
  EXPECT_TRUE(has_line(kept.out,
                       "  " + out.path() +
                           "/zum/problem.yaml is yours (pack did not write it as it is now), so "
                           "--solutions (the time limit derived, 1 s), --solutions (the memory "
                           "limit of the runs, 2048 MiB) would not be written into it: write that "
                           "into it yourself and leave the option out, or remove the file for "
                           "pack to write it afresh"))
      << kept.out;
  EXPECT_EQ(snapshot(out.path()), before);
}

// ---- pack: OUT filled, never spoiled ----------------------------------------------------------

TEST(Pack, ARepackReplacesOnlyWhatAnEarlierPackWroteAndStillHolds) {
  harness::TempDir out;
  harness::TempDir scratch;
  plant_setters_files(out.path());
  std::map<std::string, std::string> setters = snapshot(out.path());
  ASSERT_EQ(
      testset(scratch.path(), with({"pack", "icpc", out.path(), "--sample", "jat=2"}, kAllAnswers))
          .exit_code,
      0);
  // The setter edits one file that pack wrote: it is theirs from then on.
  harness::write_file(out.file("jat/problem.yaml"), "name: edited\n");

  harness::Outcome again = testset(scratch.path(), {"pack", "icpc", out.path()});
  ASSERT_EQ(again.exit_code, 0) << again.out;
  std::map<std::string, std::string> repacked = snapshot(out.path());
  for (const auto& [path, bytes] : setters) EXPECT_EQ(repacked[path], bytes) << path;
  EXPECT_EQ(harness::read_file(out.file("jat/problem.yaml")), "name: edited\n");
  for (const auto& [path, bytes] : repacked) {
    EXPECT_EQ(path.find(".ans"), std::string::npos) << path << " stayed from the first pack";
    EXPECT_EQ(path.find(".testset"), std::string::npos) << path;
  }
  // The sample of the first pack is a secret test again.
  EXPECT_FALSE(harness::exists(out.file("jat/data/sample/02-jat2.in")));
  EXPECT_TRUE(harness::exists(out.file("jat/data/secret/02-jat2.in")));
  EXPECT_TRUE(has_line(again.out, "removed " + out.path() +
                                      "/jat/data/sample/02-jat2.in, which an earlier pack wrote"))
      << again.out;
  EXPECT_TRUE(has_line(again.out, "left " + out.path() +
                                      "/jat/problem.yaml: an earlier pack wrote it, and it was "
                                      "changed since"))
      << again.out;
  EXPECT_NE(last_line(again.out).find("without answers for 3 tasks: a judge needs the .ans "
                                      "files; make them with --answers jat=COMMAND"),
            std::string::npos);

  // A file of the setter's where pack writes one of its own, or an edited record that names
  // a file pack never makes: nothing changes.
  struct Case {
    const char* what;
    const char* path;
    const char* bytes;
    const char* says;
  } cases[] = {
      {"a test of the setter's", "jat/data/secret/01-jat1.in", "the setter's own\n",
       " is not a file that testset pack wrote"},
      {"a folder in the way", "vos/input_validators/testcheck/run", nullptr,
       " is not a file that testset pack wrote (a folder)"},
      // In the way of every file of the package, and named once all the same.
      {"a file in place of a package", "zum", "the setter's own\n",
       " is a plain file, not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::TempDir copy;
    fs::copy(out.path(), copy.path(), fs::copy_options::recursive);
    fs::remove_all(copy.file(c.path));
    if (c.bytes != nullptr) {
      harness::write_file(copy.file(c.path), c.bytes);
    } else {
      fs::create_directory(copy.file(c.path));
    }
    std::map<std::string, std::string> before = snapshot(copy.path());
    harness::Outcome outcome = testset(scratch.path(), {"pack", "icpc", copy.path()});
    EXPECT_EQ(outcome.exit_code, 2) << outcome.out;
    std::string line = copy.file(c.path) + c.says;
    size_t times = 0;
    for (size_t at = outcome.out.find(line); at != std::string::npos;
         at = outcome.out.find(line, at + 1)) {
      ++times;
    }
    EXPECT_EQ(times, 1u) << outcome.out;
    EXPECT_EQ(snapshot(copy.path()), before);
  }
  // The record is no way to reach other files: entries with the true sums of the setter's
  // statement and of a file outside OUT are ignored.
  harness::TempDir outside;
  harness::write_file(outside.file("precious"), "not the package's\n");
  auto sum_of = [](const std::string& path) {
    return harness::run("/bin/sh", harness::Run::in("", {"-c", "sha256sum <\"$0\"", path}))
        .out.substr(0, 64);
  };
  std::string record = harness::read_file(out.file("testset-icpc.sha256"));
  std::string statement = "jat/problem_statement/problem.en.tex";
  std::string escape = fs::relative(outside.file("precious"), out.path()).string();
  harness::write_file(out.file("testset-icpc.sha256"),
                      record + sum_of(out.file(statement)) + "  " + statement + "\n" +
                          sum_of(outside.file("precious")) + "  " + escape + "\n");
  ASSERT_EQ(testset(scratch.path(), {"pack", "icpc", out.path()}).exit_code, 0);
  std::map<std::string, std::string> last = snapshot(out.path());
  for (const auto& [path, bytes] : setters) EXPECT_EQ(last[path], bytes) << path;
  EXPECT_EQ(harness::read_file(outside.file("precious")), "not the package's\n");
}

// A pack that was killed leaves its private folder, written down in OUT's lock file, and the
// next pack removes it. A folder of that kind of name that no pack of this user's wrote down,
// or another one under a name written down (a package of the setter's, renamed in a shared
// OUT), is left alone with one line.
TEST(Pack, OnlyAPrivateFolderThatAStoppedPackWroteDownIsRemoved) {
  harness::TempDir out;
  harness::TempDir scratch;
  std::string go = scratch.file("go");
  std::string started = scratch.file("started");
  pid_t killed = start_testset(
      scratch.path(), scratch.file("killed.out"),
      {"pack", "cms", out.path(), "--answers",
       "jat=echo x >>" + started + "; while [ ! -e " + go + " ]; do sleep 0.01; done; wc -c"});
  ASSERT_TRUE(wait_for_bytes(started));
  kill(killed, SIGKILL);
  exit_code_of(killed);
  harness::write_file(go, "");
  std::string left;
  for (const std::string& name : harness::list_dir(out.path())) {
    if (name.starts_with(".testset-pack.") && fs::is_directory(out.file(name))) left = name;
  }
  ASSERT_FALSE(left.empty()) << "the killed pack left no private folder";
  std::string lock = out.file(".testset-pack.lock");
  auto numbers = [](const std::string& path) {
    struct stat status = {};
    stat(path.c_str(), &status);
    return " " + std::to_string(status.st_dev) + " " + std::to_string(status.st_ino);
  };
  EXPECT_EQ(harness::read_file(lock), left + numbers(out.file(left)) + "\n");

  // Beside it, folders of private names, each with a setter's file in it but one.
  struct Case {
    const char* name;
    const char* written_down;  // the lock file's line for it: "" none, "=" its true numbers
    bool empty;
    const char* says;  // after "left OUT/NAME alone: ", or null when it is removed
  } cases[] = {
      {".testset-pack.renamed", "", false, "no pack of yours wrote it down as its own"},
      {".testset-pack.swapped", " 1 2", false,
       "it is not the folder that a pack of yours made there"},
      {".testset-pack.begun", "-", false, "it is not the empty folder that a pack of yours began"},
      {".testset-pack.stopped", "-", true, nullptr},
      {".testset-pack.theirs", "=", false, "owned by user 4321, not by you"},
  };
  std::string lines = harness::read_file(lock);
  for (const Case& c : cases) {
    fs::create_directory(out.file(c.name));
    if (!c.empty) harness::write_file(out.file(std::string(c.name) + "/statement.tex"), "mine\n");
    std::string written = c.written_down;
    if (written == "=") written = numbers(out.file(c.name));
    if (written == "-") written = "";
    if (std::string(c.written_down) != "") lines += c.name + written + "\n";
  }
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(out.file(".testset-pack.theirs").c_str(), 4321, 4321), 0);
  }
  harness::write_file(lock, lines);
  chmod(lock.c_str(), 0600);

  harness::Outcome again = testset(scratch.path(), {"pack", "cms", out.path()});
  ASSERT_EQ(again.exit_code, 0) << again.out;
  EXPECT_TRUE(has_line(again.out, "removed " + out.file(left) +
                                      ", which a pack that was stopped left"))
      << again.out;
  EXPECT_FALSE(fs::exists(out.file(left)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.says == nullptr) {
      EXPECT_TRUE(has_line(again.out, "removed " + out.file(c.name) +
                                          ", which a pack that was stopped left"))
          << again.out;
      EXPECT_FALSE(fs::exists(out.file(c.name)));
      continue;
    }
    if (!root && std::string(c.name) == ".testset-pack.theirs") continue;
    EXPECT_TRUE(has_line_starting(again.out, "left " + out.file(c.name) + " alone: " + c.says))
        << again.out;
    EXPECT_EQ(harness::read_file(out.file(std::string(c.name) + "/statement.tex")), "mine\n");
  }
  // The lock file names what is still pack's own, and goes once that is nothing.
  EXPECT_FALSE(fs::exists(lock));
}

// In a shared OUT someone else may move the private folder of a running pack away and rename a
// folder of the setter's to its name. At its end the pack empties its own folder through the
// descriptor it holds and removes the name only while it is still that folder: the setter's
// folder is left whole, with one line.
TEST(Pack, AFolderRenamedToThePrivateNameMeanwhileIsNotRemoved) {
  harness::TempDir out;
  harness::TempDir scratch;
  fs::create_directory(out.file("mine"));
  harness::write_file(out.file("mine/statement.tex"), "mine\n");
  std::string go = scratch.file("go");
  std::string started = scratch.file("started");
  pid_t pack = start_testset(
      scratch.path(), scratch.file("pack.out"),
      {"pack", "cms", out.path(), "--answers",
       "jat=echo x >>" + started + "; while [ ! -e " + go + " ]; do sleep 0.01; done; wc -c"});
  ASSERT_TRUE(wait_for_bytes(started));
  std::string work;
  for (const std::string& name : harness::list_dir(out.path())) {
    if (name.starts_with(".testset-pack.") && fs::is_directory(out.file(name))) work = name;
  }
  ASSERT_FALSE(work.empty()) << "no private folder while the solutions run";
  fs::rename(out.file(work), out.file("moved"));
  fs::rename(out.file("mine"), out.file(work));
  harness::write_file(go, "x");
  EXPECT_EQ(exit_code_of(pack), 0);
  std::string said = harness::read_file(scratch.file("pack.out"));
  EXPECT_EQ(harness::read_file(out.file(work + "/statement.tex")), "mine\n") << said;
  EXPECT_TRUE(has_line_starting(said, "testset: left " + out.file(work) +
                                          " alone: it is no longer the private folder"))
      << said;
  EXPECT_TRUE(harness::list_dir(out.file("moved")).empty());
}

// A pack into an OUT that was not there leaves no folder when it fails: what can be checked
// before OUT is made is checked first, and on a failure after that every folder that pack made
// goes, those above OUT too, but not one that was there before.
TEST(Pack, AFailedPackLeavesNoFolderThatItMade) {
  harness::TempDir top;
  fs::create_directories(top.file("there"));
  harness::write_file(top.file("there/mine"), "the setter's own\n");
  std::map<std::string, std::string> before = snapshot(top.path());
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* says;
  } cases[] = {
      {{"pack", "icpc", "a/b/c/out", "--programs", "/nonexistent"}, 2,
       "testset: jatbuild is not in /nonexistent"},
      {{"pack", "cms", "a/b/c/out", "--answers", "jat=exit 4"}, 1,
       "testset: the solution failed on jat1: exit code 4"},
      {{"pack", "cms", "there/new/out", "--answers", "jat=exit 4"}, 1,
       "testset: the solution failed on jat1: exit code 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    harness::Outcome outcome = testset(top.path(), c.args);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_TRUE(has_line(outcome.out, c.says)) << outcome.out;
    EXPECT_EQ(snapshot(top.path()), before);
  }
}

// A link in OUT is never followed out of it: not as a package's folder, not as a folder deeper
// in, not as the record, and no name of a draft of the record is ever opened. Nothing outside
// changes, and OUT is left as it was.
TEST(Pack, NoLinkInOutIsFollowed) {
  struct Case {
    const char* what;
    const char* link;    // in OUT
    const char* target;  // relative to the folder outside
    const char* says;
  } cases[] = {
      {"a package", "jat", "victim", "/jat is a symbolic link: pack follows no link"},
      {"a folder of tests", "zum/data", "victim",
       "/zum/data is a symbolic link: pack follows no link"},
      {"the record", "testset-icpc.sha256", "victim/file",
       "/testset-icpc.sha256, the record of an earlier pack: a symbolic link, not a plain file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::TempDir top;
    std::string out = top.file("out");
    fs::create_directories(out + "/zum");
    fs::create_directories(top.file("victim"));
    harness::write_file(top.file("victim/file"), "outside\n");
    fs::create_symlink(top.file(c.target), out + "/" + c.link);
    std::map<std::string, std::string> before = snapshot(top.path());
    harness::Outcome outcome = testset(top.path(), with({"pack", "icpc", out}, kAllAnswers));
    EXPECT_EQ(outcome.exit_code, 2) << outcome.out;
    EXPECT_TRUE(holds(outcome.out, out + c.says)) << outcome.out;
    EXPECT_EQ(snapshot(top.path()), before);
  }
  // The name that an earlier testset gave its draft of the record: a link there and a setter's
  // file there are neither followed nor replaced.
  harness::TempDir top;
  std::string out = top.file("out");
  fs::create_directories(out);
  harness::write_file(top.file("victim"), "outside\n");
  fs::create_symlink(top.file("victim"), out + "/testset-icpc.sha256.new");
  harness::write_file(out + "/testset-cms.sha256.new", "the setter's own\n");
  ASSERT_EQ(testset(top.path(), {"pack", "icpc", out}).exit_code, 0);
  ASSERT_EQ(testset(top.path(), {"pack", "cms", out}).exit_code, 0);
  EXPECT_EQ(harness::read_file(top.file("victim")), "outside\n");
  EXPECT_EQ(fs::read_symlink(out + "/testset-icpc.sha256.new"), top.file("victim"));
  EXPECT_EQ(harness::read_file(out + "/testset-cms.sha256.new"), "the setter's own\n");
}

// A solution that fails, in each way it can, ends pack and leaves OUT as it was, with nothing
// of the solution left running; so does an answer past its limit.
TEST(Pack, AFailingSolutionLeavesThePackageAsItWas) {
  harness::TempDir out;
  harness::TempDir scratch;
  plant_setters_files(out.path());
  ASSERT_EQ(testset(scratch.path(), with({"pack", "cms", out.path()}, kAllAnswers)).exit_code, 0);
  std::map<std::string, std::string> before = snapshot(out.path());
  std::string pid_file = scratch.file("pid");
  struct Case {
    const char* what;
    std::string solution;
    std::vector<std::string> more;
    int exit_code;
    std::string says;
  } cases[] = {
      {"an exit code",
       "if [ $(wc -c) = 451 ]; then echo 'no grid here' >&2; exit 3; fi; wc -c",
       {},
       1,
       "testset: the solution failed on jat3: exit code 3\nthe last lines of its "
       "standard error:\nno grid here\n"},
      {"a signal", "kill -SEGV $$", {}, 1, "killed by signal 11 (Segmentation fault)"},
      {"too slow",
       "sleep 30 & echo $! >>" + pid_file + "; wait",
       {"--answer-timeout", "1"},
       1,
       "no answer within 1 s: its process group was ended"},
      {"an answer past its limit",
       "if [ $(wc -c) = 451 ]; then head -c 1048577 /dev/zero; else wc -c; fi",
       {"--answer-limit", "1"},
       1,
       "testset: the solution failed on jat3: its answer runs past --answer-limit (1 MiB): it "
       "was ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(pid_file.c_str());
    std::vector<std::string> args = {"pack", "cms", out.path(), "--answers", "jat=" + c.solution};
    args.insert(args.end(), c.more.begin(), c.more.end());
    auto started = std::chrono::steady_clock::now();
    harness::Outcome outcome = testset(scratch.path(), args);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_TRUE(holds(outcome.out, c.says)) << outcome.out;
    EXPECT_TRUE(holds(outcome.out, "testset: " + out.path() + " is left as it was")) << outcome.out;
    EXPECT_EQ(snapshot(out.path()), before);
    if (c.solution.find(pid_file) != std::string::npos) {
      // The sleep of 30 s was ended by pack: gone when pack returned, long before it would have
      // ended by itself.
      ASSERT_TRUE(harness::exists(pid_file));
      EXPECT_TRUE(all_ended(pid_file)) << harness::read_file(pid_file);
      EXPECT_LT(took, std::chrono::seconds(20));
    }
  }
  // One answer of exactly the limit is taken.
  harness::Outcome at_limit =
      testset(scratch.path(),
              {"pack", "cms", out.path(), "--answer-limit", "1", "--answers",
               "jat=if [ $(wc -c) = 451 ]; then head -c 1048576 /dev/zero; else wc -c; fi"});
  EXPECT_EQ(at_limit.exit_code, 0) << at_limit.out;
  EXPECT_EQ(fs::file_size(out.file("jat/output/output2.txt")), 1048576u);
}

// An interrupt key during the answers stops the pack, ends every process of the solutions and
// leaves OUT as it was.
TEST(Pack, AnInterruptDuringTheAnswersLeavesOutAsItWas) {
  harness::TempDir out;
  harness::TempDir scratch;
  plant_setters_files(out.path());
  std::map<std::string, std::string> before = snapshot(out.path());
  std::string pid_file = scratch.file("pid");
  harness::Run how = harness::Run::in(
      scratch.path(),
      {"pack", "icpc", out.path(), "--answers", "jat=sleep 30 & echo $! >>" + pid_file + "; wait"});
  how.interrupt_once_written = "pid";
  harness::Outcome interrupted = harness::run(TESTSET, how);
  EXPECT_EQ(interrupted.exit_code, 130);
  EXPECT_EQ(snapshot(out.path()), before);
  EXPECT_TRUE(all_ended(pid_file));
}

// Signals that stop testset while the solutions run, side by side: an interrupt signal ends
// every process of the solutions and leaves OUT as it was, private folder and all; a fault or a
// SIGKILL ends testset at once, and the solutions go with it (by their parent-death signal),
// and so does what they started in their groups (by testset's watchdog).
TEST(Pack, EverySignalThatStopsPackEndsTheSolutionsAndWhatTheyStarted) {
  struct Case {
    const char* name;
    int signal_number;
    int end;
  };
  std::vector<Case> cases = {{"SIGQUIT", SIGQUIT, 130},
                             {"SIGUSR1", SIGUSR1, 130},
                             {"SIGRTMIN", SIGRTMIN, 130},
                             {"SIGSEGV", SIGSEGV, 128 + SIGSEGV},
                             {"SIGKILL", SIGKILL, 128 + SIGKILL}};
  leave_out_what_the_sanitizers_take(&cases);
  std::vector<std::unique_ptr<harness::TempDir>> outs;
  std::vector<std::map<std::string, std::string>> before;
  std::vector<pid_t> packing;
  harness::TempDir scratch;
  for (size_t i = 0; i < cases.size(); ++i) {
    outs.push_back(std::make_unique<harness::TempDir>());
    plant_setters_files(outs[i]->path());
    before.push_back(snapshot(outs[i]->path()));
    std::string pid_file = scratch.file(std::to_string(i) + ".pid");
    packing.push_back(start_testset(
        scratch.path(), scratch.file(std::to_string(i) + ".said"),
        {"pack", "icpc", outs[i]->path(), "--answers",
         "jat=sleep 30 & echo $! >>" + pid_file + "; echo $$ >>" + pid_file + "; wait"}));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    std::string pid_file = scratch.file(std::to_string(i) + ".pid");
    ASSERT_TRUE(wait_for_bytes(pid_file));
    kill(packing[i], cases[i].signal_number);
    EXPECT_EQ(end_of(packing[i]), cases[i].end)
        << harness::read_file(scratch.file(std::to_string(i) + ".said"));
    EXPECT_TRUE(all_end_soon(pid_file));
    if (cases[i].end == 130) {
      EXPECT_EQ(snapshot(outs[i]->path()), before[i]);
    }
  }
}

// What a solution writes where it can reach is never packed: not through its standard input, a
// sealed copy of the test's input, which takes no write, nor into the files of the private
// folder by their names, which are summed again once every solution has ended.
TEST(Pack, ASolutionCannotChangeWhatIsPacked) {
  harness::TempDir scratch;
  harness::TempDir through_stdin;
  harness::Outcome wrote = testset(
      scratch.path(), {"pack", "icpc", through_stdin.path(), "--answers",
                       "jat=echo X >>/dev/stdin; echo Y 1<>/dev/stdin; wc -c"});
  EXPECT_EQ(wrote.exit_code, 0) << wrote.out;
  for (const Entry& entry : manifest_entries()) {
    if (entry.task != "jat") continue;
    EXPECT_EQ(harness::read_file(through_stdin.file("jat/data/secret/" + numbered(entry, ".in"))),
              lf_form(good_files().at(entry.name)));
    EXPECT_EQ(harness::read_file(through_stdin.file("jat/data/secret/" + numbered(entry, ".ans"))),
              byte_count(lf_form(good_files().at(entry.name))));
  }
  for (const char* form : {"lf", "crlf"}) {
    SCOPED_TRACE(form);
    harness::TempDir out;
    plant_setters_files(out.path());
    std::map<std::string, std::string> before = snapshot(out.path());
    std::string folder = std::string(form) == "lf" ? "made" : "set";
    harness::Outcome outcome = testset(
        scratch.path(),
        {"pack", "icpc", out.path(), "--line-ends", form, "--answers",
         "jat=for f in " + out.path() + "/.testset-pack.*/" + folder +
             "/*; do echo X >>\"$f\"; done; wc -c"});
    EXPECT_EQ(outcome.exit_code, 1) << outcome.out;
    EXPECT_TRUE(holds(outcome.out, " changed after it was made, while the solutions ran: nothing "
                                   "is packed, and " +
                                       out.path() + " is left as it was"))
        << outcome.out;
    EXPECT_EQ(snapshot(out.path()), before);
  }
}

// When the system has too few descriptors, pack and write either do their work, running fewer
// at once, or stop at once with one line that gives the system's reason and exit 2; never a
// set that does not match, and nothing of theirs is left behind.
TEST(Pack, TooFewDescriptorsIsOneLineWithTheReasonAndLeavesNothing) {
  harness::TempDir scratch;
  for (uint64_t limit : std::initializer_list<uint64_t>{8, 12, 16, 22, 28}) {
    for (const char* command : {"pack", "write"}) {
      SCOPED_TRACE(std::string(command) + " with RLIMIT_NOFILE " + std::to_string(limit));
      harness::TempDir out;
      plant_setters_files(out.path());
      std::map<std::string, std::string> before = snapshot(out.path());
      // The shell joins standard error to the output before the limit, which it would meet.
      std::vector<std::string> args = {"-c",
                                       "exec 2>&1; ulimit -n \"$1\"; shift; exec \"$0\" \"$@\"",
                                       TESTSET,
                                       std::to_string(limit),
                                       command,
                                       out.path()};
      if (std::string(command) == "pack") {
        args.insert(args.end() - 1, "icpc");
        args = with(args, kAllAnswers);
      }
      harness::Outcome outcome = harness::run("/bin/sh", harness::Run::in(scratch.path(), args));
      std::vector<std::string> lines = lines_of(outcome.out);
      if (outcome.exit_code == 0) {
        EXPECT_TRUE(holds(outcome.out, std::string(command) == "pack" ? "packed 27 tests"
                                                                      : "27 files written"));
        continue;
      }
      // Beside the lines of the set that pack proved, one line that says why.
      EXPECT_EQ(outcome.exit_code, 2) << outcome.out;
      std::vector<std::string> said;
      std::copy_if(lines.begin(), lines.end(), std::back_inserter(said),
                   [](const std::string& line) { return line.starts_with("testset"); });
      ASSERT_EQ(said.size(), 1u) << outcome.out;
      EXPECT_TRUE(holds(said[0], "Too many open files")) << outcome.out;
      EXPECT_FALSE(holds(outcome.out, "not written")) << outcome.out;
      EXPECT_EQ(snapshot(out.path()), before);
    }
  }
}

// A process that a solution starts and leaves running, even in a session of its own, ends before
// pack does, and cannot write into a packed answer: the answer is read from a pipe.
TEST(Pack, NothingASolutionStartsOutlivesThePack) {
  harness::TempDir out;
  harness::TempDir scratch;
  std::string pid_file = scratch.file("escaped");
  std::string solution = "jat=setsid sh -c 'echo $$ >>" + pid_file +
                         "; exec sleep 30' & while [ ! -s " + pid_file +
                         " ]; do sleep 0.01; done; wc -c";
  harness::Outcome outcome =
      testset(scratch.path(), {"pack", "cms", out.path(), "--answers", solution});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.out;
  EXPECT_TRUE(all_ended(pid_file)) << harness::read_file(pid_file);
  int k = 0;
  for (const Entry& entry : manifest_entries()) {
    if (entry.task != "jat") continue;
    EXPECT_EQ(harness::read_file(out.file("jat/output/output" + std::to_string(k++) + ".txt")),
              byte_count(good_files().at(entry.name)));
  }
}

// An answer much larger than the memory the pack may take, read and written in chunks.
TEST(Pack, AnAnswerLargerThanItsMemoryIsStreamed) {
  if (sanitized()) GTEST_SKIP() << "the sanitizers need more address space than the limit";
  harness::TempDir out;
  harness::TempDir scratch;
  harness::Outcome outcome = testset_within(
      scratch.path(), 192 * 1024,
      {"pack", "cms", out.path(), "--answer-limit", "300", "--answers",
       "jat=if [ $(wc -c) = 451 ]; then head -c 250000000 /dev/zero; else wc -c; fi"});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out;
  EXPECT_EQ(fs::file_size(out.file("jat/output/output2.txt")), 250000000u);
}

// Only a set that is proved whole is packed: a generator that writes other bytes leaves OUT as
// it was, and the proof says which file.
TEST(Pack, ASetWhoseProofFailedIsNotPacked) {
  harness::TempDir programs;
  harness::TempDir dir;
  fs::create_directories(dir.file("out"));
  harness::write_file(dir.file("out/mine"), "the setter's own\n");
  std::map<std::string, std::string> before = snapshot(dir.path());
  std::string real = plant_programs(
      "jatbuild",
      "#!/bin/sh\nif [ \"$1\" = 3 ]; then printf '1 1\\r\\n7' >jat3.in; else exec \"$REAL\" "
      "\"$1\"; fi\n",
      programs);
  harness::Outcome outcome = with_programs(real, dir.path(), programs, {"pack", "icpc", "out"});
  EXPECT_EQ(outcome.exit_code, 1) << outcome.out;
  EXPECT_TRUE(has_line_starting(outcome.out, "jat3.in         6 bytes  differs from the manifest"));
  EXPECT_TRUE(
      has_line(outcome.out, "testset: the set does not match the manifest: nothing is packed"));
  EXPECT_EQ(snapshot(dir.path()), before);
}

// A disk that fills up while pack writes its own files: OUT as it was, with the system's words
// for why, and nothing of the pack left on the disk.
TEST(Pack, AFullDiskLeavesOutAsItWasAndSaysWhy) {
  harness::TempDir top;
  std::string out = top.file("out");
  fs::create_directory(out);
  // Room for 80 files and folders. The setter's files, pack's own folders and the set take
  // about 61 of them, and while the set is written at most 16 more (a private folder and a
  // scratch file for each zumbuild run, all at once); the LF form of the set, which pack makes
  // next, does not fit beside them. (The bytes cannot tell the two apart: the set with every
  // scratch file at once takes up to 31 MB, the set and its LF form 29.5 MB.)
  std::string why = mount_tmpfs(out, 64 * 1024, false, 80);
  if (!why.empty()) GTEST_SKIP() << why;
  plant_setters_files(out);
  std::map<std::string, std::string> before = snapshot(out);
  // (--lf as well, though it is icpc's own form now, for a testset that packed CR LF unless told.)
  harness::Outcome outcome = testset(top.path(), {"pack", "icpc", out, "--lf"});
  EXPECT_EQ(outcome.exit_code, 2) << outcome.out;
  EXPECT_TRUE(holds(outcome.out, "No space left on device")) << outcome.out;
  EXPECT_EQ(snapshot(out), before);
  EXPECT_TRUE(has_line_starting(outcome.out, "testset: cannot make the LF form of "))
      << outcome.out;
}

// A rename that fails midway through the commit (here, into a folder of another file system):
// every step before it is undone, and OUT is as it was, its record too.
TEST(Pack, AFailedMoveIntoPlaceIsUndone) {
  harness::TempDir out;
  harness::TempDir scratch;
  plant_setters_files(out.path());
  ASSERT_EQ(testset(scratch.path(), with({"pack", "icpc", out.path()}, kAllAnswers)).exit_code, 0);
  // vos/data/secret becomes another file system, holding the same files as before.
  std::string secret = out.file("vos/data/secret");
  std::map<std::string, std::string> kept = snapshot(secret);
  fs::rename(secret, scratch.file("secret"));
  fs::create_directory(secret);
  std::string why = mount_tmpfs(secret, 4096);
  if (!why.empty()) GTEST_SKIP() << why;
  fs::copy(scratch.file("secret"), secret, fs::copy_options::recursive);
  ASSERT_EQ(snapshot(secret), kept);
  std::map<std::string, std::string> before = snapshot(out.path());
  harness::Outcome outcome =
      testset(scratch.path(), {"pack", "icpc", out.path(), "--answers", "vos=wc -c"});
  EXPECT_EQ(outcome.exit_code, 2) << outcome.out;
  EXPECT_TRUE(holds(outcome.out, "Invalid cross-device link; the steps before it were undone: " +
                                     out.path() + " is as it was"))
      << outcome.out;
  EXPECT_EQ(snapshot(out.path()), before);
}

// Every move into place is made only where its name is free (RENAME_NOREPLACE): a file that
// another user makes at the name of a new answer just before it moves in survives, and the
// steps before are undone.
TEST(Pack, AFileMadeAtItsNameMeanwhileIsNeverReplaced) {
  harness::TempDir out;
  harness::TempDir scratch;
  ASSERT_EQ(testset(scratch.path(), {"pack", "icpc", out.path()}).exit_code, 0);
  std::map<std::string, std::string> before = snapshot(out.path());
  const std::string answer = "jat/data/secret/01-jat1.ans";
  harness::Outcome outcome = testset_seamed(scratch.path(), "rename:01-jat1.ans:1:made",
                                            {"pack", "icpc", out.path(), "--answers", "jat=wc -c"});
  EXPECT_EQ(outcome.exit_code, 2) << outcome.out;
  EXPECT_TRUE(holds(outcome.out, "cannot move into place " + out.file(answer) +
                                     ": File exists; the steps before it were undone: " +
                                     out.path() + " is as it was"))
      << outcome.out;
  EXPECT_EQ(harness::read_file(out.file(answer)), "someone else's\n");
  fs::remove(out.file(answer));
  EXPECT_EQ(snapshot(out.path()), before);
}

// The record of an earlier pack that cannot be read, when the pack opens it or when it looks at
// it again just before the files move in: one line with the system's reason, and OUT as it was.
TEST(Pack, ARecordThatCannotBeReadLeavesOutAsItWas) {
  harness::TempDir out;
  harness::TempDir scratch;
  ASSERT_EQ(testset(scratch.path(), {"pack", "cms", out.path()}).exit_code, 0);
  std::map<std::string, std::string> before = snapshot(out.path());
  const std::string record = out.file("testset-cms.sha256");
  const struct {
    const char* plan;
    std::string says;
  } kCases[] = {
      {"stat:testset-cms.sha256:1:EIO",
       "testset: " + record + ", the record of an earlier pack: Input/output error"},
      // The look at its name before it is moved aside (the third is whether it is there).
      {"stat:testset-cms.sha256:4:EIO",
       "testset: cannot read the record " + record + ": Input/output error"},
  };
  for (const auto& c : kCases) {
    harness::Outcome outcome = testset_seamed(scratch.path(), c.plan, {"pack", "cms", out.path()});
    EXPECT_EQ(outcome.exit_code, 2) << outcome.out;
    EXPECT_TRUE(has_line(outcome.out, c.says)) << outcome.out;
    EXPECT_EQ(snapshot(out.path()), before);
  }
}

// A report that cannot be written says by its exit code what became of OUT: before the files
// move in (standard output on /dev/full) the pack stops with 2 and OUT as it was; once they are
// in (the reader of a pipe gone during the last rename) it ends 3, and OUT holds the pack.
TEST(Pack, AReportThatCannotBeWrittenSaysWhatBecameOfOut) {
  harness::TempDir top;
  harness::Outcome full = harness::run(
      "/bin/sh", harness::Run::in(top.path(), {"-c", "exec \"$0\" \"$@\" 2>&1 >/dev/full",
                                               TESTSET, "pack", "icpc", "out"}));
  EXPECT_EQ(full.exit_code, 2);
  EXPECT_EQ(full.out,
            "testset: cannot write the report: No space left on device: out is left as it was\n");
  EXPECT_TRUE(harness::list_dir(top.path()).empty());

  int report[2];
  ASSERT_EQ(pipe(report), 0);
  std::string errors = top.file("errors");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, report[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addclose(&actions, report[0]);
  posix_spawn_file_actions_addclose(&actions, report[1]);
  std::string out = top.file("out");
  std::vector<std::string> words = {TESTSET_SEAM, "pack", "icpc", out};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = {"TESTSET_FILE_FAULTS=rename:testset-icpc.sha256:2:stop"};
  for (char** variable = environ; *variable != nullptr; ++variable) variables.push_back(*variable);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t pack = 0;
  ASSERT_EQ(posix_spawn(&pack, TESTSET_SEAM, &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(report[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pack, &status, WUNTRACED), pack);
  ASSERT_TRUE(WIFSTOPPED(status)) << harness::read_file(errors);
  close(report[0]);
  kill(pack, SIGCONT);
  EXPECT_EQ(exit_code_of(pack), 3) << harness::read_file(errors);
  EXPECT_TRUE(has_line(harness::read_file(errors),
                       "testset: cannot write the report: Broken pipe, but " + out +
                           " holds this pack whole"))
      << harness::read_file(errors);
  EXPECT_TRUE(has_line_starting(harness::read_file(out + "/testset-icpc.sha256"), "# The files"));
  EXPECT_TRUE(harness::exists(out + "/jat/data/secret/01-jat1.in"));
}

// One pack at a time into an OUT: a second says so and stops, and the first packs whole.
TEST(Pack, ASecondPackIntoTheSameOutStops) {
  harness::TempDir out;
  harness::TempDir scratch;
  std::string go = scratch.file("go");
  std::string started = scratch.file("started");
  // The first pack's solution waits until the file go exists, made once the second has been
  // tried.
  pid_t first = start_testset(
      scratch.path(), scratch.file("first.out"),
      {"pack", "icpc", out.path(), "--answers",
       "jat=echo x >>" + started + "; while [ ! -e " + go + " ]; do sleep 0.01; done; wc -c",
       "--answers", "zum=wc -c", "--answers", "vos=wc -c"});
  ASSERT_TRUE(wait_for_bytes(started));
  harness::Outcome second =
      testset(scratch.path(), with({"pack", "icpc", out.path()}, kAllAnswers));
  EXPECT_EQ(second.exit_code, 2);
  EXPECT_EQ(second.out, "testset: another testset is packing into " + out.path() +
                            " now: try again once it has ended\n");
  harness::write_file(go, "");
  EXPECT_EQ(exit_code_of(first), 0) << harness::read_file(scratch.file("first.out"));
  // The record lists every file of the first pack: the 27 tests with answers and the rest.
  std::string record = harness::read_file(out.file("testset-icpc.sha256"));
  size_t answers = 0;
  for (const std::string& line : lines_of(record)) answers += line.ends_with(".ans") ? 1 : 0;
  EXPECT_EQ(answers, 27u);
}

// A solution that plants a link named view in pack's private folder, where testview is to draw,
// leads no picture out of OUT: testset makes that folder itself, refusing the link, and hands
// it to testview as a descriptor. The pack fails, and OUT keeps the earlier pack.
TEST(Pack, ALinkPlantedWhereThePicturesGoIsNotFollowed) {
  harness::TempDir out;
  harness::TempDir scratch;
  harness::TempDir victim;
  ASSERT_EQ(testset(scratch.path(), with({"pack", "icpc", out.path()}, kAllAnswers)).exit_code, 0);
  std::map<std::string, std::string> before = snapshot(out.path());
  std::string planter = "jat=for d in " + out.path() + "/.testset-pack.*; do ln -sn " +
                        victim.path() + " \"$d/view\" 2>/dev/null; done; wc -c";
  harness::Outcome outcome =
      testset(scratch.path(), {"pack", "icpc", out.path(), "--answers", planter, "--answers",
                               "zum=wc -c", "--answers", "vos=wc -c"});
  EXPECT_EQ(outcome.exit_code, 2) << outcome.out;
  EXPECT_TRUE(has_line_starting(
      outcome.out, "testset: cannot draw the pictures: " + out.path() + "/.testset-pack."))
      << outcome.out;
  EXPECT_TRUE(holds(outcome.out, "/view: a symbolic link, which is not followed")) << outcome.out;
  EXPECT_TRUE(has_line(outcome.out, "testset: " + out.path() + " is left as it was"));
  EXPECT_TRUE(harness::list_dir(victim.path()).empty());
  EXPECT_EQ(snapshot(out.path()), before);
}

// testview failing while a pack draws, in each way it can (killed, its output pipe gone, an
// error of its own), fails the pack with exit 2: OUT keeps the earlier pack, pictures and all.
TEST(Pack, AFailedDrawingLeavesOutAsItWas) {
  harness::TempDir out;
  harness::TempDir scratch;
  harness::TempDir beside;  // a testset with its own testview beside it, which it runs first
  ASSERT_EQ(testset(scratch.path(), with({"pack", "icpc", out.path()}, kAllAnswers)).exit_code, 0);
  std::map<std::string, std::string> before = snapshot(out.path());
  fs::copy_file(TESTSET, beside.file("testset"));
  std::string programs = fs::path(JATBUILD).parent_path().string();
  struct Case {
    const char* what;
    const char* testview;
    const char* says;
  } cases[] = {
      {"killed", "kill -KILL $$", "testview: killed by signal 9 (Killed)"},
      {"its pipe gone", "kill -PIPE $$", "testview: killed by signal 13 (Broken pipe)"},
      {"an error of its own", "echo 'cannot write jat1.in.png' >&2; exit 2",
       "testview: exit code 2: cannot write jat1.in.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::write_file(beside.file("testview"), std::string("#!/bin/sh\n") + c.testview + "\n");
    fs::permissions(beside.file("testview"), fs::perms::owner_all);
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" 2>&1", beside.file("testset"),
                                      "pack", "icpc", out.path(), "--programs", programs};
    args.insert(args.end(), kAllAnswers.begin(), kAllAnswers.end());
    harness::Outcome outcome = harness::run("/bin/sh", harness::Run::in(scratch.path(), args));
    EXPECT_EQ(outcome.exit_code, 2) << outcome.out;
    EXPECT_TRUE(has_line(outcome.out, std::string("testset: cannot draw the pictures: ") + c.says))
        << outcome.out;
    EXPECT_TRUE(has_line(outcome.out, "testset: " + out.path() + " is left as it was"));
    EXPECT_EQ(snapshot(out.path()), before);
  }
}

// The pid's descriptors lead to path: it holds that file open.
bool holds_open(pid_t pid, const std::string& path) {
  std::error_code error;
  std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  for (auto item = fs::directory_iterator(folder, error);
       !error && item != fs::directory_iterator(); item.increment(error)) {
    std::error_code unread;
    if (fs::read_symlink(item->path(), unread) == path) return true;
  }
  return false;
}

// An earlier pack's answers longer than this pack's --answer-limit are pack's own all the same,
// since that pack may have had a larger limit: a repack with a smaller one replaces them.
TEST(Pack, AnswersOfAnEarlierPackWithALargerLimitAreReplaced) {
  harness::TempDir out;
  harness::TempDir scratch;
  harness::Outcome first =
      testset(scratch.path(), {"pack", "cms", out.path(), "--answer-limit", "2", "--answers",
                               "jat=head -c 1048577 /dev/zero"});
  ASSERT_EQ(first.exit_code, 0) << first.out;
  ASSERT_EQ(fs::file_size(out.file("jat/output/output0.txt")), (1u << 20) + 1);
  harness::Outcome again = testset(
      scratch.path(), {"pack", "cms", out.path(), "--answer-limit", "1", "--answers", "jat=wc -c"});
  EXPECT_EQ(again.exit_code, 0) << again.out;
  EXPECT_EQ(harness::read_file(out.file("jat/output/output0.txt")),
            byte_count(good_files().at("jat1.in")));
}

// A file at a pack name longer than pack can have written there is not pack's, and is refused
// without a byte of it read: a sparse input of 4 TiB, an answer past the largest --answer-limit
// (an earlier pack may have had a larger limit than this one, see the test below). Where pack
// has no such bound (its problem.yaml), the sum of a file of 4 TiB ends at an interrupt key.
TEST(Pack, AFileLongerThanPackWritesIsRefusedUnread) {
  harness::TempDir out;
  harness::TempDir scratch;
  ASSERT_EQ(testset(scratch.path(), with({"pack", "icpc", out.path()}, kAllAnswers)).exit_code, 0);
  std::map<std::string, std::string> before = snapshot(out.path());
  constexpr uint64_t kHuge = uint64_t{4} << 40;
  struct Case {
    const char* what;
    const char* path;
    uint64_t size;
    std::vector<std::string> more;
  } cases[] = {
      {"an input of 4 TiB", "jat/data/secret/01-jat1.in", kHuge, {}},
      {"an answer past the largest --answer-limit", "vos/data/secret/01-vos5.ans",
       (uint64_t{1} << 40) + 1, {"--answer-limit", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = out.file(c.path);
    std::string saved = harness::read_file(path);
    std::error_code error;
    fs::resize_file(path, c.size, error);
    if (error) GTEST_SKIP() << "a sparse file of " << c.size << " bytes: " << error.message();
    // A run that reads the file whole is ended after 30 s, and killed should it hold on.
    std::vector<std::string> args = {"-c", "exec timeout -k 5 30 \"$0\" \"$@\" 2>&1", TESTSET,
                                      "pack", "icpc", out.path()};
    args.insert(args.end(), kAllAnswers.begin(), kAllAnswers.end());
    args.insert(args.end(), c.more.begin(), c.more.end());
    auto start = std::chrono::steady_clock::now();
    harness::Outcome outcome = harness::run("/bin/sh", harness::Run::in(scratch.path(), args));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome.exit_code, 2) << outcome.out;
    EXPECT_TRUE(holds(outcome.out, path + " is not a file that testset pack wrote (" +
                                       std::to_string(c.size) +
                                       " bytes, more than pack writes there)"))
        << outcome.out;
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(fs::file_size(path), c.size);
    harness::write_file(path, saved);
    EXPECT_EQ(snapshot(out.path()), before);
  }

  std::string description = out.file("jat/problem.yaml");
  std::string saved = harness::read_file(description);
  fs::resize_file(description, kHuge);
  pid_t pack = start_testset(scratch.path(), scratch.file("pack.out"),
                             with({"pack", "icpc", out.path()}, kAllAnswers));
  bool summing = false;
  for (int tries = 0; tries < 3000 && !(summing = holds_open(pack, description)); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(summing);
  kill(pack, SIGINT);
  EXPECT_EQ(end_of(pack), 130) << harness::read_file(scratch.file("pack.out"));
  EXPECT_TRUE(holds(harness::read_file(scratch.file("pack.out")),
                    "testset: interrupted: " + out.path() + " is left as it was"));
  EXPECT_EQ(fs::file_size(description), kHuge);
  harness::write_file(description, saved);
  EXPECT_EQ(snapshot(out.path()), before);
}

// An interrupt signal while the files move into place waits for the last of them: OUT holds
// the whole new pack, never a part of it. SIGQUIT (Ctrl-\) once left it mixed.
TEST(Pack, AnInterruptDuringTheCommitLeavesTheWholePack) {
  harness::TempDir scratch;
  harness::TempDir reference;
  ASSERT_EQ(
      testset(scratch.path(), with({"pack", "icpc", reference.path()}, kAllAnswers)).exit_code, 0);
  for (auto [name, signal_number] :
       {std::pair<const char*, int>{"SIGINT", SIGINT}, {"SIGQUIT", SIGQUIT}}) {
    SCOPED_TRACE(name);
    harness::TempDir out;
    int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, out.path().c_str(), IN_MOVED_TO), 0);
    pid_t pack = start_testset(scratch.path(), scratch.file("pack.out"),
                               with({"pack", "icpc", out.path()}, kAllAnswers));
    // The first rename into OUT is the record's, the first step of the commit.
    char event[4096];
    ASSERT_GT(read(watch, event, sizeof event), 0);
    // The shell that started testset is testset itself by now (exec).
    kill(pack, signal_number);
    close(watch);
    int code = end_of(pack);
    std::string said = harness::read_file(scratch.file("pack.out"));
    EXPECT_TRUE(code == 130 || code == 0) << said;
    if (code == 130) {
      EXPECT_TRUE(holds(said,
                        "interrupted while the files moved into place, which went on to the "
                        "end: " +
                            out.path() + " holds this pack whole"))
          << said;
    }
    EXPECT_EQ(snapshot(out.path()), snapshot(reference.path()));
  }
}

// A file system over a folder whose server takes one request past its start and never answers
// it: a process that asked is asleep in the kernel, and once it is sent SIGKILL it waits on in
// uninterruptible sleep (state D), which nothing ends until the server goes (the end of this
// object). The way a FUSE mount whose server hangs holds a process.
class HangingMount {
 public:
  explicit HangingMount(const std::string& path) : path_(path) {
    why_ = own_mounts();
    if (!why_.empty()) return;
    device_ = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device_ < 0) {
      why_ = std::string("/dev/fuse: ") + strerror(errno);
      return;
    }
    std::string options = "fd=" + std::to_string(device_) + ",rootmode=40000,user_id=0,group_id=0";
    if (mount("hanging", path.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      why_ = std::string("mount fuse: ") + strerror(errno);
      return;
    }
    mounted_ = true;
    server_ = std::thread([this] { serve(); });
  }
  ~HangingMount() {
    if (device_ >= 0) close(device_);  // aborts the connection: the sleepers wake and end
    if (server_.joinable()) server_.join();
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  const std::string& why_not() const { return why_; }
  // Waits until the server has taken a request that it will not answer; false after 15 s.
  bool holds_a_request() const {
    for (int tries = 0; tries < 1500 && !taken_; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return taken_;
  }

 private:
  void serve() {
    std::vector<char> request(1 << 17);
    ssize_t got = read(device_, request.data(), request.size());
    if (got < static_cast<ssize_t>(sizeof(fuse_in_header))) return;
    fuse_in_header header;
    std::memcpy(&header, request.data(), sizeof header);
    struct {
      fuse_out_header header;
      fuse_init_out init;
    } reply = {};
    reply.header.len = sizeof reply;
    reply.header.unique = header.unique;
    reply.init.major = FUSE_KERNEL_VERSION;
    reply.init.minor = FUSE_KERNEL_MINOR_VERSION;
    reply.init.max_write = 4096;
    if (write(device_, &reply, sizeof reply) != static_cast<ssize_t>(sizeof reply)) return;
    if (read(device_, request.data(), request.size()) > 0) taken_ = true;
  }

  std::string path_;
  std::string why_;
  int device_ = -1;
  bool mounted_ = false;
  std::atomic<bool> taken_ = false;
  std::thread server_;
};

// A process of the solution that cannot be ended, even by SIGKILL, holds pack no longer than
// about a second: it is named in one line with its pid and state, and pack fails with OUT as it
// was, since that process could still write where it can reach. Left behind by a solution that
// ended, or the solution itself while Ctrl-C stops the pack, which ends with 130.
TEST(Pack, AProcessThatCannotBeEndedIsNamedAndHoldsPackNoLonger) {
  struct Case {
    const char* name;
    bool interrupted;
    std::string solution;  // MOUNT for the hanging mount
  } cases[] = {
      {"left behind", false,
       "cat MOUNT/hang >/dev/null 2>&1 & while [ ! -e MOUNT.taken ]; do sleep 0.01; done; wc -c"},
      {"interrupted", true, "exec cat MOUNT/hang"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    harness::TempDir scratch;
    fs::create_directory(scratch.file("mount"));
    HangingMount mount(scratch.file("mount"));
    if (!mount.why_not().empty()) GTEST_SKIP() << mount.why_not();
    harness::TempDir out;
    plant_setters_files(out.path());
    std::map<std::string, std::string> before = snapshot(out.path());
    std::string solution = one.solution;
    for (size_t at = solution.find("MOUNT"); at != std::string::npos; at = solution.find("MOUNT"))
      solution.replace(at, 5, scratch.file("mount"));
    pid_t pack = start_testset(scratch.path(), scratch.file("said"),
                               {"pack", "icpc", out.path(), "--answers", "jat=" + solution});
    ASSERT_TRUE(mount.holds_a_request());
    harness::write_file(scratch.file("mount.taken"), "");
    if (one.interrupted) kill(pack, SIGINT);
    int end = end_of(pack);
    std::string said = harness::read_file(scratch.file("said"));
    EXPECT_EQ(end, one.interrupted ? 130 : 1) << said;
    EXPECT_TRUE(std::regex_search(said, std::regex("\ntestset: process [0-9]+ is left in state D "
                                                   "\\(uninterruptible sleep\\): it could not be "
                                                   "ended\n")))
        << said;
    EXPECT_EQ(snapshot(out.path()), before) << said;
  }
}

// Where testset can make a cgroup v2 of its own, its children go into it, and a testset that is
// killed leaves nothing running: not even what a solution started in a session of its own,
// which no list of process groups holds. The watchdog kills the cgroup whole and removes it.
// (The unified hierarchy is mounted over /sys/fs/cgroup for this test process and its children.)
TEST(Pack, InACgroupOfItsOwnNothingOutlivesAKilledTestset) {
  std::string why = own_cgroups();
  if (!why.empty()) GTEST_SKIP() << why;
  harness::TempDir scratch;
  harness::TempDir out;
  std::string escaped = scratch.file("escaped");
  std::string running = scratch.file("running");
  pid_t pack = start_testset(
      scratch.path(), scratch.file("said"),
      {"pack", "icpc", out.path(), "--answers",
       "jat=setsid sh -c 'echo $$ >>" + escaped + "; exec sleep 30' & while [ ! -s " + escaped +
           " ]; do sleep 0.01; done; echo $$ >>" + running + "; exec sleep 30"});
  ASSERT_TRUE(wait_for_bytes(running));
  kill(pack, SIGKILL);
  EXPECT_EQ(end_of(pack), 128 + SIGKILL);
  EXPECT_TRUE(all_end_soon(running));
  EXPECT_TRUE(all_end_soon(escaped));
  bool removed = false;
  for (int tries = 0; tries < 300 && !removed; ++tries) {
    removed = !harness::exists("/sys/fs/cgroup/testset." + std::to_string(pack));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(removed);
  std::istringstream pids(harness::read_file(escaped));
  for (int pid; pids >> pid;) kill(pid, SIGKILL);
}

// A testset whose watchdog was killed (by the user, or by a solution) still removes its cgroup
// as it ends: nothing of its own stays behind under the cgroup it ran in.
TEST(Pack, ItsCgroupGoesEvenWhenTheWatchdogWasKilled) {
  std::string why = own_cgroups();
  if (!why.empty()) GTEST_SKIP() << why;
  harness::TempDir scratch;
  harness::TempDir out;
  std::string running = scratch.file("running");
  std::string others = scratch.file("others");
  std::string go = scratch.file("go");
  // The first solution to start waits until the file go exists; the other ten end at once.
  pid_t pack =
      start_testset(scratch.path(), scratch.file("said"),
                    {"pack", "icpc", out.path(), "--answers",
                     "jat=if mkdir " + scratch.file("first") + " 2>/dev/null; then echo $$ >>" +
                         running + "; while [ ! -e " + go +
                         " ]; do sleep 0.01; done; else echo x >>" + others + "; fi; wc -c"});
  auto ended_at_once = [&] {
    return harness::exists(others) ? harness::read_file(others).size() : 0;
  };
  bool started = wait_for_bytes(running);
  for (int tries = 0; started && tries < 3000 && ended_at_once() < 20; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  started = started && ended_at_once() == 20;
  EXPECT_TRUE(started);
  std::string cgroup = "/sys/fs/cgroup/testset." + std::to_string(pack);
  if (started && !harness::exists(cgroup)) {
    harness::write_file(go, "");
    end_of(pack);
    GTEST_SKIP() << "testset could make no cgroup of its own here";
  }
  // Every solution has started, so the one child of testset that is testset itself, forked and
  // not yet a solution, is the watchdog.
  std::istringstream children(harness::read_file("/proc/" + std::to_string(pack) + "/task/" +
                                                 std::to_string(pack) + "/children"));
  pid_t watchdog = 0;
  for (pid_t child; started && children >> child;) {
    // A child that has just ended has no name left to read, and is not the watchdog.
    std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == "testset") watchdog = child;
  }
  EXPECT_GT(watchdog, 0);
  if (watchdog > 0) kill(watchdog, SIGKILL);
  harness::write_file(go, "");
  EXPECT_EQ(end_of(pack), 0) << harness::read_file(scratch.file("said"));
  EXPECT_FALSE(harness::exists(cgroup));
  rmdir(cgroup.c_str());
}

}  // namespace
