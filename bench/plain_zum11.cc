// plain_zum11: zumbuild 11 written the obvious way, with no speed tricks, as the peer that
// bench/run times beside it. Same bytes of zum11.in and the same system calls as the program
// and io_floor; what it costs above io_floor is what plain code costs for the content.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "pairs/pairs.h"

namespace {

constexpr uint32_t kBlockSize = 128;
constexpr char kTestName[] = "zum11.in";
using pairs::kScratchName;

[[noreturn]] void fail() { _exit(1); }

void expect(bool holds) {
  if (!holds) fail();
}

void on_interrupt(int) { _exit(255); }

// The start-up checks of every run: descriptors 0 to 2 open, what standard output is, and the
// size-limit, broken-pipe and interrupt signals.
void start_like_a_program() {
  for (int fd = 0; fd <= 2; ++fd) expect(fcntl(fd, F_GETFD) != -1);
  struct stat status;
  expect(fstat(1, &status) == 0);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, nullptr);
  sigaction(SIGPIPE, &ignore, nullptr);
  struct sigaction previous = {};
  expect(sigaction(SIGINT, nullptr, &previous) == 0);
  if (previous.sa_handler == SIG_IGN) return;
  struct sigaction interrupt = {};
  interrupt.sa_handler = on_interrupt;
  sigemptyset(&interrupt.sa_mask);
  interrupt.sa_flags = SA_RESTART;
  sigaction(SIGINT, &interrupt, nullptr);
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A file written in 128-byte blocks, one write call per full block and one for the rest.
struct Output {
  int fd = -1;
  struct stat opened = {};  // as the descriptor saw it right after the open
  char block[kBlockSize] = {};
  uint32_t held = 0;
};

// The locked create of the programs: a new file, or an existing one opened without
// truncating; then the lock, a check that the name still leads to it, and a truncation only
// when it is not empty.
void create(Output& file, const char* name, int access) {
  int flags = access | O_CLOEXEC | O_NOCTTY;
  file.fd = open(name, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (file.fd < 0 && errno == EEXIST) file.fd = open(name, flags);
  expect(file.fd >= 0);
  expect(fstat(file.fd, &file.opened) == 0);
  expect(flock(file.fd, LOCK_EX | LOCK_NB) == 0);
  struct stat by_name;
  expect(lstat(name, &by_name) == 0 && same_file(by_name, file.opened));
  if (by_name.st_size != 0) expect(ftruncate(file.fd, 0) == 0);
}

void put(Output& file, char byte) {
  file.block[file.held++] = byte;
  if (file.held == kBlockSize) {
    expect(write(file.fd, file.block, kBlockSize) == kBlockSize);
    file.held = 0;
  }
}

void put_number(Output& file, uint32_t value) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) put(file, digits[--count]);
}

void flush(Output& file) {
  if (file.held > 0) expect(write(file.fd, file.block, file.held) == file.held);
  file.held = 0;
}

// The scratch file read back in 128-byte blocks, one byte at a time.
struct Input {
  int fd = -1;
  char block[kBlockSize] = {};
  uint32_t held = 0;
  uint32_t next = 0;
};

char get(Input& file) {
  if (file.next == file.held) {
    ssize_t received = read(file.fd, file.block, kBlockSize);
    expect(received > 0);
    file.held = static_cast<uint32_t>(received);
    file.next = 0;
  }
  return file.block[file.next++];
}

uint32_t seed = 0;

uint32_t below(uint32_t bound) {
  seed = seed * 134775813u + 1;
  return static_cast<uint32_t>((static_cast<uint64_t>(seed) * bound) >> 32);
}

}  // namespace

int main() {
  start_like_a_program();
  Output test;
  create(test, kTestName, O_WRONLY);
  Output scratch;
  create(scratch, kScratchName, O_RDWR);

  // Pass 1: each ordered pair of 1..1000 is listed with a chance of 99 in 100.
  uint32_t count = 0;
  for (uint32_t first = 1; first <= 1000; ++first) {
    for (uint32_t second = 1; second <= 1000; ++second) {
      if (second == first) continue;
      if (below(100) >= 99) continue;
      put_number(scratch, first);
      put(scratch, ' ');
      put_number(scratch, second);
      put(scratch, '\r');
      put(scratch, '\n');
      ++count;
    }
  }
  flush(scratch);
  expect(lseek(scratch.fd, 0, SEEK_SET) == 0);

  // Pass 2: the count, then the lines back from the scratch file, the last without CR LF.
  put_number(test, count);
  put(test, '\r');
  put(test, '\n');
  Input lines;
  lines.fd = scratch.fd;
  for (uint32_t line = 1; line <= count; ++line) {
    for (char byte = get(lines); byte != '\r'; byte = get(lines)) put(test, byte);
    get(lines);  // the LF
    if (line < count) {
      put(test, '\r');
      put(test, '\n');
    }
  }

  // The scratch file goes while still locked, once its name is seen to lead to it still.
  struct stat by_name;
  expect(lstat(kScratchName, &by_name) == 0 && same_file(by_name, scratch.opened));
  expect(unlink(kScratchName) == 0);
  expect(close(scratch.fd) == 0);
  flush(test);
  expect(close(test.fd) == 0);
  return 0;
}
