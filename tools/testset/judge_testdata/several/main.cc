// The right answer of judge's tests from a folder of two sources: the count of bytes that end
// no line, and of LFs.
#include <cstdio>

long count(const char* bytes, long size, long* lines);

int main() {
  long bytes = 0, lines = 0;
  char chunk[1 << 16];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;) {
    bytes += count(chunk, static_cast<long>(got), &lines);
  }
  std::printf("%ld %ld\n", bytes, lines);
}
