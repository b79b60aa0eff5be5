// The default output validator of the formats, without flags: output and answer are split into
// tokens at white space, each pair is compared with ASCII case folded, and the counts must match.
#pragma once

#include <cstdint>
#include <string>

namespace compare {

struct Verdict {
  bool accepted = false;
  // For a wrong answer, the first token that differs and its line in the output and in the
  // answer: "token 4 differs: 7 where the answer has 8 (line 2 of the output, line 2 of the
  // answer)".
  std::string detail;
};

// Compares the open files output and answer, each read from its start in chunks, so that a
// long token or a long file takes no more memory than a short one; false with why set when a
// read fails.
bool tokens(int output, int answer, Verdict* verdict, std::string* why);

}  // namespace compare
