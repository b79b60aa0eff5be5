// The setter's solutions of judge's tests, one program under many names: its name says how it
// behaves on the one tagged test of each task (jat3, zum5 and vos7, told apart by their count of
// bytes that end no line, which is the same in either form of line ends), and on every other
// test it gives the right answer: that count, and the count of LFs.
//   accepted      right everywhere
//   wrong         one more byte counted on the tagged test
//   spin-MS       MS milliseconds of CPU time on the tagged test, then right
//   spincrash-MS  MS milliseconds of CPU time on the tagged test, then an abort
//   sleep-MS      asleep for MS milliseconds on the tagged test, then right
//   crash         a line on standard error and an abort on the tagged test
//   fork          right everywhere, leaving a child that sleeps for a minute, whose pid it
//                 adds to the file that $JUDGE_TEST_PIDS names
//   escape        the same, with the child in a session of its own, out of the run's group
//   flood         3 MiB of output on the tagged test
//   hog           256 MiB of memory asked for on the tagged test, which past the address space
//                 that judge allows ends it with std::bad_alloc, then right
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

// Where hog keeps what it asked for, which the compiler must take to be read, so that it does
// not leave out the allocation.
std::vector<char>* volatile hoard = nullptr;

int main(int, char** argv) {
  const char* slash = std::strrchr(argv[0], '/');
  std::string name = slash != nullptr ? slash + 1 : argv[0];
  size_t dash = name.find('-');
  std::string kind = name.substr(0, dash);
  long ms = dash == std::string::npos ? 0 : std::atol(name.c_str() + dash + 1);
  long bytes = 0, lines = 0;
  char chunk[1 << 16];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;) {
    for (size_t i = 0; i < got; ++i) {
      bytes += chunk[i] != '\r' && chunk[i] != '\n';
      lines += chunk[i] == '\n';
    }
  }
  bool tagged = bytes == 431 || bytes == 320 || bytes == 50;
  if (kind == "fork" || kind == "escape") {
    pid_t child = fork();
    if (child == 0) {
      if (kind == "escape") setsid();
      sleep(60);
      return 0;
    }
    const char* pids = std::getenv("JUDGE_TEST_PIDS");
    if (std::FILE* file = pids != nullptr ? std::fopen(pids, "a") : nullptr) {
      std::fprintf(file, "%d\n", static_cast<int>(child));
      std::fclose(file);
    }
  }
  if (tagged && kind == "wrong") ++bytes;
  if (tagged && (kind == "spin" || kind == "spincrash")) {
    std::clock_t until = std::clock() + ms * (CLOCKS_PER_SEC / 1000);
    while (std::clock() < until) {
    }
  }
  if (tagged && kind == "sleep") usleep(static_cast<useconds_t>(ms * 1000));
  if (tagged && kind == "spincrash") abort();
  if (tagged && kind == "crash") {
    std::fprintf(stderr, "about to crash\n");
    std::fflush(stderr);
    abort();
  }
  if (tagged && kind == "hog") hoard = new std::vector<char>(256 << 20, 1);
  if (tagged && kind == "flood") {
    for (int i = 0; i < 3 * 1024; ++i) std::fwrite(std::string(1024, 'x').c_str(), 1, 1024, stdout);
  }
  std::printf("%ld %ld\n", bytes, lines);
  return 0;
}
