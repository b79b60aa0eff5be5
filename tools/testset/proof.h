// Proving a file of the set: its SHA-256 against the manifest and testcheck's checks of its
// layout, from one read of its bytes; and where a wrong file first differs from a good one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/layout.h"
#include "tools/testset/manifest.h"

namespace proof {

enum class State : uint8_t {
  kMatches,     // the bytes of the manifest
  kDiffers,     // other bytes
  kMissing,     // no file of that name
  kNotWritten,  // its program failed; note says how
  kUnreadable,  // there, but it cannot be read; note says why
};

// The first byte at which a file differs from the good one, and where it stands as text.
struct Difference {
  uint64_t offset = 0;
  uint64_t line = 1;  // lines end at an LF; both count from 1
  uint64_t column = 1;
  int found = -1;  // the byte there, -1 past the end of the file
  int expected = -1;
};

struct FileProof {
  const manifest::Entry* entry = nullptr;
  State state = State::kMissing;
  uint64_t size = 0;
  std::string sha256;
  layout::Report check;  // testcheck's verdict on the layout, for a file that was read
  bool located = false;  // difference holds where a differing file first differs from the good one
  Difference difference;
  std::string note;
};

// Reads the file at path once, sums it and checks its layout.
FileProof prove(const manifest::Entry& entry, const std::string& path);

// Where file first differs from expected; the two must not be equal.
Difference first_difference(std::string_view file, std::string_view expected);

// Reads the bytes of a file; 0, or the system's error number.
int read_file(const std::string& path, std::string* bytes);

// A proof of the file's bytes, as prove gives it for a file that was read.
FileProof prove_bytes(const manifest::Entry& entry, const std::string& bytes);

}  // namespace proof
