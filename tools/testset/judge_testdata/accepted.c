/* The right answer of judge's tests in C: the count of bytes that end no line, and of LFs. */
#include <stdio.h>

int main(void) {
  long bytes = 0, lines = 0;
  int c;
  while ((c = getchar()) != EOF) {
    bytes += c != '\r' && c != '\n';
    lines += c == '\n';
  }
  printf("%ld %ld\n", bytes, lines);
  return 0;
}
