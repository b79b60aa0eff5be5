// The bytes of a chunk that end no line; the LFs are added to lines.
long count(const char* bytes, long size, long* lines) {
  long counted = 0;
  for (long i = 0; i < size; ++i) {
    counted += bytes[i] != '\r' && bytes[i] != '\n';
    *lines += bytes[i] == '\n';
  }
  return counted;
}
