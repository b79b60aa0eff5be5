// fork and exec of a built program with its standard output, folder and limits set up in the
// child, the way a shell would start it.
#include "tests/harness.h"

#include <gtest/gtest.h>

#include "frame/random_source.h"
#include "frame/file_layer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace harness {
namespace {

std::string temp_root() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// Uses lstat, so a symbolic link is unlinked itself and whatever it points to is left alone. A
// path that does not exist ends the call quietly, and the results of the removals are not checked.
void remove_tree(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return;
  if (S_ISDIR(status.st_mode)) {
    // A program under test may leave a folder without read, write or search permission, and its
    // entries could then be neither listed nor unlinked.
    chmod(path.c_str(), 0700);
    for (const std::string& name : list_dir(path)) remove_tree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// Reads until end of file. A read cut short by a signal is repeated, while another error ends the
// loop just as end of file does, so the caller gets the bytes read up to then.
std::string read_all(int fd) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(chunk, static_cast<size_t>(got));
  }
  return bytes;
}

// For the forked child only. _exit skips the exit handlers and stdio buffers copied from the test
// process, which would otherwise run or be flushed twice. The parent sees the failure as exit code
// 127.
[[noreturn]] void child_fails(const char* what) {
  dprintf(2, "harness: %s: %s\n", what, strerror(errno));
  _exit(127);
}

// Sets the soft and the hard limit alike, so an unprivileged program cannot raise it again. A
// failure ends the calling process, so call this only in the child.
void set_limit(int resource, uint64_t value) {
  struct rlimit limit = {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  if (setrlimit(resource, &limit) != 0) child_fails("setrlimit");
}

void pause_ms(int ms) {
  // Splits the time into whole seconds and the rest in nanoseconds: 1500 ms becomes 1 s and
  // 500000000 ns.
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

// Waits until the file holds a byte or the program has ended, without reaping it.
void wait_for_bytes(pid_t pid, const std::string& path) {
  struct stat status;
  while (stat(path.c_str(), &status) != 0 || status.st_size == 0) {
    // With WNOHANG, waitid also returns 0 when there is nothing to report. The zeroed si_pid tells
    // that case from a real end, where it equals pid.
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return;
    }
    pause_ms(1);
  }
}

// Waits until the program stops or ends and tells which. A stop is taken, so that the next
// one can be waited for; an end is left for the caller to reap.
bool wait_for_stop(pid_t pid) {
  siginfo_t info = {};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 &&
         errno == EINTR) {
  }
  if (info.si_code != CLD_STOPPED) return false;
  // Without WNOWAIT this call consumes the stop that the first one only looked at. Otherwise the
  // next wait would report the same stop again.
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED) != 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace

TempDir::TempDir() {
  // mkdtemp replaces the X's inside this string, so afterwards the pattern itself is the folder's
  // name.
  std::string pattern = temp_root() + "/testbuilders.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() { remove_tree(path_); }

// Prepares the output channel, forks, and lets the child set itself up and exec. The parent then
// sends the signals asked for, collects the output and reaps the child. At most one of the
// interrupt and stop settings takes effect, in the order they are tested below.
Outcome run(const std::string& program, const Run& how) {
  std::string capture = temp_root() + "/testbuilders-out.XXXXXX";
  int capture_fd = -1;
  int pipe_fds[2] = {-1, -1};
  if (how.output == Output::kFile) {
    capture_fd = mkstemp(capture.data());
    if (capture_fd < 0) throw std::runtime_error("mkstemp failed");
  } else if (how.output == Output::kPipe || how.output == Output::kBrokenPipe) {
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  }

  // The pointers borrow from program and how.args, which both outlive the fork. execv needs the
  // null at the end.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : how.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // This comes before execv, so a relative program path would be looked up from the new folder.
    // With remove_dir_first the program starts in a folder that no longer exists; rmdir demands
    // that it be empty.
    if (!how.dir.empty() && chdir(how.dir.c_str()) != 0) child_fails("chdir");
    if (how.remove_dir_first && rmdir(how.dir.c_str()) != 0) child_fails("rmdir");
    switch (how.output) {
      case Output::kFile:
        dup2(capture_fd, 1);
        close(capture_fd);
        break;
      case Output::kPipe:
      case Output::kBrokenPipe:
        dup2(pipe_fds[1], 1);
        // The child must not keep the read end: as a reader of its own pipe it would never see the
        // pipe as broken.
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        break;
      case Output::kDevFull: {
        // Each write to this device fails with ENOSPC, as on a full disk.
        int fd = open("/dev/full", O_WRONLY);
        if (fd < 0) child_fails("open /dev/full");
        dup2(fd, 1);
        close(fd);
        break;
      }
      case Output::kClosed:
        // The first file the program opens may now get descriptor 1, the lowest one free.
        close(1);
        break;
    }
    // Only the standard descriptors are handed down, as from a shell.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    // The test is whether a value is set, so a limit of 0 is applied too.
    if (how.file_size_limit) set_limit(RLIMIT_FSIZE, *how.file_size_limit);
    if (how.open_file_limit) set_limit(RLIMIT_NOFILE, *how.open_file_limit);
    if (how.umask) ::umask(static_cast<mode_t>(*how.umask));
    // A program that a test ends with SIGQUIT leaves no core file among the files it checks.
    set_limit(RLIMIT_CORE, 0);
    // The program gets the signal dispositions that a shell would give it.
    signal(SIGPIPE, SIG_DFL);
    // Ignored signals stay ignored across execv. By default, writing past the file size limit ends
    // the program with SIGXFSZ; if ignored, the write would fail with EFBIG instead.
    signal(SIGXFSZ, SIG_DFL);
    signal(SIGINT, how.interrupt_ignored ? SIG_IGN : SIG_DFL);
    execv(program.c_str(), argv.data());
    child_fails("execv");
  }

  Outcome outcome;
  if (how.output == Output::kBrokenPipe) close(pipe_fds[0]);
  // As long as the parent held a write end, read_all on the pipe would never reach end of file.
  if (how.output == Output::kPipe || how.output == Output::kBrokenPipe) close(pipe_fds[1]);
  if (how.interrupt_after_ms) {
    pause_ms(*how.interrupt_after_ms);
    kill(pid, SIGINT);
  } else if (!how.interrupt_once_written.empty()) {
    // This also returns if the program ends first. The signal then does nothing, and the pid
    // cannot have been reused because the child is not yet reaped.
    wait_for_bytes(pid, how.dir + "/" + how.interrupt_once_written);
    kill(pid, SIGINT);
  } else if (!how.stop_once_written.empty()) {
    wait_for_bytes(pid, how.dir + "/" + how.stop_once_written);
    kill(pid, SIGSTOP);
    // The callback gets 0 instead of a pid when the program ended before the stop reached it.
    how.while_stopped(wait_for_stop(pid) ? pid : 0);
    kill(pid, SIGCONT);
  } else if (how.stops_itself) {
    // One round for each stop, resumed after the callback; the loop finishes when the program
    // ends.
    while (wait_for_stop(pid)) {
      how.while_stopped(pid);
      kill(pid, SIGCONT);
    }
  }
  if (how.output == Output::kPipe) {
    // Read before the child is reaped: a program that writes more than the pipe holds cannot end
    // until someone drains it.
    outcome.out = read_all(pipe_fds[0]);
    close(pipe_fds[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  if (how.output == Output::kFile) {
    // The child's output went through the same open file description, so the shared offset stands
    // after the last byte written.
    lseek(capture_fd, 0, SEEK_SET);
    outcome.out = read_all(capture_fd);
    close(capture_fd);
    unlink(capture.c_str());
  }
  return outcome;
}

// Each step runs only if the ones before it succeeded, and the first to fail leaves its reason in
// refused_. An empty refused_ therefore means that the tmpfs is mounted, which the destructor
// relies on. The new mount namespace stays with the calling process.
SmallDisk::SmallDisk(uint32_t kib) {
  auto failed = [](const char* what) { return std::string(what) + ": " + strerror(errno); };
  std::string options = "size=" + std::to_string(kib) + "k,mode=0700";
  if (geteuid() != 0) {
    refused_ = "mounting a tmpfs needs root";
  } else if (unshare(CLONE_NEWNS) != 0) {
    refused_ = failed("unshare(CLONE_NEWNS)");
  } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    // Without this the mount could show up in the namespace we came from.
    refused_ = failed("making / private");
  } else if (mount("tmpfs", path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    refused_ = failed("mount -t tmpfs");
  }
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH takes the mount out of the tree at once, even if something still uses it.
  if (refused_.empty()) umount2(path().c_str(), MNT_DETACH);
}

// Follows the same steps as SmallDisk, but mounts over a given path. The source matters only for a
// bind mount; the other kind puts an empty tmpfs there.
OwnMount::OwnMount(Kind kind, const std::string& source, const std::string& onto) : onto_(onto) {
  auto failed = [](const char* what) { return std::string(what) + ": " + strerror(errno); };
  if (geteuid() != 0) {
    refused_ = "mounting needs root";
  } else if (unshare(CLONE_NEWNS) != 0) {
    refused_ = failed("unshare(CLONE_NEWNS)");
  } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    refused_ = failed("making / private");
  } else if (kind == Kind::kBind
                 ? mount(source.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0
                 : mount("tmpfs", onto.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
    refused_ = failed(kind == Kind::kBind ? "mount --bind" : "mount -t tmpfs");
  }
}

OwnMount::~OwnMount() {
  if (refused_.empty()) umount2(onto_.c_str(), MNT_DETACH);
}

// Runs the program in an empty folder with the test number as its only argument, and expects a
// clean exit, no output and exactly one file. The expectations do not stop the test, so a missing
// file yields an empty string.
std::string written_test(const std::string& program, const std::string& task_code, int test) {
  TempDir dir;
  const std::string name = task_code + std::to_string(test) + ".in";
  Outcome outcome = run(program, Run::in(dir.path(), {std::to_string(test)}));
  EXPECT_EQ(outcome.exit_code, 0) << name;
  EXPECT_EQ(outcome.out, "") << name;
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{name});
  return exists(dir.file(name)) ? read_file(dir.file(name)) : "";
}

// Runs the writer inside the test process, in a temporary folder, and returns the file's bytes,
// the names left in the folder and the pending error.
Written written_by(const std::function<void()>& writer) {
  TempDir dir;
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr || chdir(dir.path().c_str()) != 0) {
    throw std::runtime_error("cannot change folder");
  }
  // The pending error is state shared between calls: one left from earlier would be taken for this
  // writer's.
  frame::clear_pending_error();
  frame::create(frame::test_file, "out.in");
  frame::random_source.seed = 0;
  writer();
  // Closing comes before the error and the bytes are taken, so that a failure while closing is
  // counted too.
  frame::close(frame::test_file);
  Written result;
  result.error = frame::pending_error();
  frame::clear_pending_error();
  result.bytes = read_file("out.in");
  result.files = list_dir(".");
  // The old folder is restored before dir is destroyed and its tree removed.
  if (chdir(here) != 0) throw std::runtime_error("cannot change folder back");
  return result;
}

std::string test_file(const Program& program, int test) {
  return program.task_code + std::to_string(test) + ".in";
}

// Runs the program once for each file name and keeps the result, even an empty one after a
// failure. The returned reference stays valid, since later insertions into a std::map do not move
// its elements.
const std::string& correct_file(const Program& program, int test) {
  static std::map<std::string, std::string> files;
  const std::string name = test_file(program, test);
  auto found = files.find(name);
  if (found == files.end()) {
    found = files.emplace(name, written_test(program.path, program.task_code, test)).first;
  }
  return found->second;
}

std::vector<int> tests_of(const Program& program) {
  std::vector<int> tests;
  const std::string manifest = read_file(MANIFEST);
  const std::string code = program.task_code;
  for (size_t at = 0; at < manifest.size();) {
    size_t end = manifest.find('\n', at);
    // The last line may lack a newline.
    if (end == std::string::npos) end = manifest.size();
    // A line is the sum, a blank, a blank or '*', and the name.
    const std::string line = manifest.substr(at, end - at);
    at = end + 1;
    const size_t blank = line.find(' ');
    // Skips lines too short to hold a name, for which substr could throw.
    if (blank == std::string::npos || blank + 2 > line.size()) continue;
    const std::string name = line.substr(blank + 2);
    // For code "ab" and name "ab12.in", stoi gets "12.in" and stops at the dot, giving 12. A name
    // that starts with the code but goes on without a number makes it throw.
    if (name.rfind(code, 0) == 0) tests.push_back(std::stoi(name.substr(code.size())));
  }
  if (tests.empty()) ADD_FAILURE() << MANIFEST << " lists no file of " << code;
  std::sort(tests.begin(), tests.end());
  return tests;
}

// Drops the first line and adds a line break at the end: "3\r\nabc" becomes "abc\r\n". The file
// must contain a "\r\n".
std::string correct_scratch(const Program& zumbuild, int test) {
  const std::string& bytes = correct_file(zumbuild, test);
  return bytes.substr(bytes.find("\r\n") + 2) + "\r\n";
}

// These texts stand in the map where a regular file would have its contents, so difference can
// compare every kind of entry as a string.
const std::string kAFolder = "(a folder)";
const std::string kAFifo = "(a FIFO)";
std::string a_link_to(const std::string& target) { return "(a link to " + target + ")"; }

// Looks at one level only: a subfolder appears as a marker, without its contents.
Files files_in(const std::string& dir) {
  Files found;
  for (const std::string& name : list_dir(dir)) {
    struct stat status;
    std::string path = dir + "/" + name;
    if (lstat(path.c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      found[name] = kAFolder;
    } else if (S_ISFIFO(status.st_mode)) {
      found[name] = kAFifo;
    } else if (S_ISLNK(status.st_mode)) {
      char target[4096];
      ssize_t length = readlink(path.c_str(), target, sizeof target);
      // readlink adds no terminating null, so its result gives the length; a failure counts as an
      // empty target.
      found[name] = a_link_to(std::string(target, length > 0 ? static_cast<size_t>(length) : 0));
    } else {
      found[name] = read_file(path);
    }
  }
  return found;
}

// Returns an empty string when both sides are equal. For "abc" against an expected "abd" it
// reports 3 bytes instead of 3 and a first difference at byte 2, counted from 0.
std::string difference(const Files& found, const Files& expected) {
  std::string names_found;
  std::string names_expected;
  for (const auto& [name, bytes] : found) names_found += " " + name;
  for (const auto& [name, bytes] : expected) names_expected += " " + name;
  // Once the names agree, found.at below cannot throw.
  if (names_found != names_expected) {
    return "files" + names_found + " instead of" + names_expected;
  }
  std::string what;
  for (const auto& [name, bytes] : expected) {
    const std::string& got = found.at(name);
    if (got == bytes) continue;
    size_t at = 0;
    while (at < got.size() && at < bytes.size() && got[at] == bytes[at]) ++at;
    what += name + ": " + std::to_string(got.size()) + " bytes instead of " +
            std::to_string(bytes.size()) + ", first difference at byte " + std::to_string(at) +
            "; ";
  }
  return what;
}

void expect_folder(const std::string& dir, const Files& expected) {
  const std::string what = difference(files_in(dir), expected);
  EXPECT_TRUE(what.empty()) << what;
}

std::string read_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot read " + path);
  std::string bytes = read_all(fd);
  close(fd);
  return bytes;
}

void write_file(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A write that takes only part of the bytes counts as a failure.
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("cannot write " + path);
  }
  close(fd);
}

bool exists(const std::string& path) {
  struct stat status;
  // lstat makes a dangling link count as existing.
  return lstat(path.c_str(), &status) == 0;
}

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) return names;
  while (struct dirent* entry = readdir(handle)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(handle);
  // readdir promises no order, and callers compare these lists directly. The order is by bytes, so
  // "a10" comes before "a2".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace harness
