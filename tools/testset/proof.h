// Proving a file of the set: its SHA-256 against the manifest and testcheck's checks of its
// layout, from one read of its bytes in chunks; where a wrong file first differs from a good
// one; and the LF form of a file, written and checked as it is made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/layout.h"
#include "tools/testset/manifest.h"

namespace proof {

enum class State : uint8_t {
  kMatches,     // the bytes of the manifest
  kDiffers,     // other bytes
  kMissing,     // no file of that name
  kNotWritten,  // its program failed; note says how
  kUnreadable,  // there, but it is no plain file or cannot be read; note says why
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
  std::string sha256;    // empty when the file was not read to its end
  layout::Report check;  // testcheck's verdict on the layout, for a file that was read
  bool located = false;  // difference holds where a differing file first differs from the good one
  Difference difference;
  std::string note;
};

// Reads the entry's file in the folder dir once, sums it and checks its layout. Only a plain file
// is read, and only up to manifest::kLongestFile bytes: one that runs past them differs.
FileProof prove(const manifest::Entry& entry, int dir);

// Proves every file of the set in the folder dir as prove does, side by side on up to four
// threads, the largest file first; the proofs come in test order. Once an interrupt key has
// come, the files not yet begun are left unproved.
std::vector<FileProof> prove_all(int dir);

// Whether the proof's file could not be opened for want of descriptors (EMFILE, ENFILE), which
// says nothing of the file itself.
bool refused_for_descriptors(const FileProof& proof);

// Where the open file first differs from the open good one, both read from their starts in
// chunks; false with why set when a read fails or the two are the same.
bool first_difference(int file, int good, Difference* difference, std::string* why);

// The LF form of a file of the set made as another file: every CR LF a lone LF, and an LF at the
// end. Reads from, writes to, and checks the layout of what it writes as it goes; the proof
// gives its size, sum and check, or the reason in note when a read or a write failed.
FileProof copy_in_lf_form(const manifest::Entry& entry, int from, int to);

}  // namespace proof
