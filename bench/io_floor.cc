// io_floor: the fastest possible run of one of our programs. It makes the system calls that a
// run cannot do without, in the same order and with the same sizes, and computes nothing, so
// that bench/run can measure each program against it side by side.
//
//   io_floor NAME BYTES [SCRATCH_BYTES]
//
// writes BYTES bytes to the file NAME in the current directory, first passing SCRATCH_BYTES
// through the scratch file tmp.tmp when that is given (zumbuild). The bytes themselves do not
// matter. Exit code 0, or 1 when a call fails or the arguments are wrong.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr uint32_t kBlockSize = 128;
constexpr char kScratchName[] = "tmp.tmp";

char block[kBlockSize];

[[noreturn]] void fail() { _exit(1); }

void expect(bool holds) {
  if (!holds) fail();
}

void ignore_signal(int signal_number) {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigaction(signal_number, &action, nullptr);
}

void on_interrupt(int) { _exit(255); }

// What every run does before it looks at its argument: checks that descriptors 0 to 2 are
// open, asks whether standard output is a plain file, and sets up the size-limit, broken-pipe
// and interrupt signals (unless the interrupt key was ignored from the start).
void start_like_a_program() {
  for (int fd = 0; fd <= 2; ++fd) expect(fcntl(fd, F_GETFD) != -1);
  struct stat status;
  expect(fstat(1, &status) == 0);
  ignore_signal(SIGXFSZ);
  ignore_signal(SIGPIPE);
  struct sigaction previous = {};
  expect(sigaction(SIGINT, nullptr, &previous) == 0);
  if (previous.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The least a create can be: a new file opened exclusively, not through a link and without
// waiting (an existing one opened again without truncating, so that a refused file keeps its
// content); a look at the mode (a read-only file is refused by hand, since the superuser may
// open it), the lock, a check by name (lstat, so a link is not followed) that the locked file
// is still the one the name leads to, and a truncation only of a file that is not empty.
int create(const char* name, int access, struct stat* by_descriptor) {
  int flags = access | O_CLOEXEC | O_NOCTTY;
  int fd = open(name, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0 && errno == EEXIST) fd = open(name, flags);
  expect(fd >= 0);
  expect(fstat(fd, by_descriptor) == 0);
  expect(flock(fd, LOCK_EX | LOCK_NB) == 0);
  struct stat by_name;
  expect(lstat(name, &by_name) == 0 && same_file(by_name, *by_descriptor));
  if (by_name.st_size != 0) expect(ftruncate(fd, 0) == 0);
  return fd;
}

// One write call for a full block, or for the rest of a file at its close.
void write_bytes(int fd, uint64_t size) {
  expect(write(fd, block, size) == static_cast<ssize_t>(size));
}

uint64_t size_argument(const char* text) {
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (*text < '0' || *text > '9' || *end != '\0') fail();
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  start_like_a_program();
  if (argc != 3 && argc != 4) fail();
  const char* name = argv[1];
  uint64_t bytes = size_argument(argv[2]);
  for (char& byte : block) byte = '7';

  struct stat test_status;
  int test_fd = create(name, O_WRONLY, &test_status);
  uint64_t full_blocks = bytes / kBlockSize;
  uint64_t written = 0;
  if (argc == 4) {
    uint64_t scratch_bytes = size_argument(argv[3]);
    struct stat scratch_status;
    int scratch_fd = create(kScratchName, O_RDWR, &scratch_status);
    for (uint64_t index = 0; index < scratch_bytes / kBlockSize; ++index) {
      write_bytes(scratch_fd, kBlockSize);
    }
    if (scratch_bytes % kBlockSize != 0) write_bytes(scratch_fd, scratch_bytes % kBlockSize);
    expect(lseek(scratch_fd, 0, SEEK_SET) == 0);
    // The second pass reads the scratch file block by block and fills the blocks of the test
    // file at the same pace; the end of the file is never read, since the count tells where
    // the last line ends.
    char read_buffer[kBlockSize];
    for (uint64_t index = 0; index < (scratch_bytes + kBlockSize - 1) / kBlockSize; ++index) {
      expect(read(scratch_fd, read_buffer, kBlockSize) > 0);
      if (written < full_blocks) {
        write_bytes(test_fd, kBlockSize);
        ++written;
      }
    }
    // Deleted while still locked, once the name is seen to lead to it still, then closed.
    struct stat by_name;
    expect(lstat(kScratchName, &by_name) == 0 && same_file(by_name, scratch_status));
    expect(unlink(kScratchName) == 0);
    expect(close(scratch_fd) == 0);
  }
  for (; written < full_blocks; ++written) write_bytes(test_fd, kBlockSize);
  if (bytes % kBlockSize != 0) write_bytes(test_fd, bytes % kBlockSize);
  expect(close(test_fd) == 0);
  _exit(0);
}
