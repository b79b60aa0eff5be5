// A file is read into memory once (8.7 MB at most in the set): the sum is taken of the bytes
// and the layout check reads the same bytes as a stream.
#include "tools/testset/proof.h"

#include <cerrno>
#include <cstdio>

#include "tools/testset/digest.h"
#include "tools/testset/system.h"

namespace proof {

int read_file(const std::string& path, std::string* bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return errno;
  bytes->clear();
  char chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, got);
  int error = std::ferror(file) != 0 ? errno : 0;
  std::fclose(file);
  return error;
}

FileProof prove_bytes(const manifest::Entry& entry, const std::string& bytes) {
  FileProof proof;
  proof.entry = &entry;
  proof.size = bytes.size();
  proof.sha256 = digest::sha256(bytes);
  proof.state = proof.sha256 == entry.sha256 ? State::kMatches : State::kDiffers;
  std::FILE* stream = sys::open_bytes(bytes);
  if (stream == nullptr) {
    proof.check.verdict = layout::Verdict::kUnreadable;
    std::snprintf(proof.check.text, sizeof proof.check.text, "%s", sys::error_text(errno).c_str());
  } else {
    proof.check = layout::check_file(stream, tasks::kTasks[entry.task].layout);
    std::fclose(stream);
  }
  return proof;
}

FileProof prove(const manifest::Entry& entry, const std::string& path) {
  std::string bytes;
  int error = read_file(path, &bytes);
  if (error != 0) {
    FileProof proof;
    proof.entry = &entry;
    proof.state = error == ENOENT ? State::kMissing : State::kUnreadable;
    proof.note = sys::error_text(error);
    return proof;
  }
  return prove_bytes(entry, bytes);
}

Difference first_difference(std::string_view file, std::string_view expected) {
  Difference difference;
  size_t common = file.size() < expected.size() ? file.size() : expected.size();
  size_t at = 0;
  while (at < common && file[at] == expected[at]) ++at;
  // Lines and columns of the file up to that byte, as an editor shows them.
  for (size_t i = 0; i < at; ++i) {
    if (file[i] == '\n') {
      ++difference.line;
      difference.column = 1;
    } else {
      ++difference.column;
    }
  }
  difference.offset = at;
  difference.found = at < file.size() ? static_cast<unsigned char>(file[at]) : -1;
  difference.expected = at < expected.size() ? static_cast<unsigned char>(expected[at]) : -1;
  return difference;
}

}  // namespace proof
