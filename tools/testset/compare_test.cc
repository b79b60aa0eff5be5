// The default output validator on a table of outputs and answers, written to files and read
// back in chunks as judge reads them: white space, case, counts, and tokens across chunks.
#include "tools/testset/compare.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/harness.h"

namespace {

struct Case {
  std::string output;
  std::string answer;
  bool accepted;
  std::string detail;  // the whole detail of a wrong answer
};

compare::Verdict compared(const std::string& output, const std::string& answer) {
  harness::TempDir dir;
  harness::write_file(dir.file("out"), output);
  harness::write_file(dir.file("ans"), answer);
  int out = open(dir.file("out").c_str(), O_RDONLY | O_CLOEXEC);
  int ans = open(dir.file("ans").c_str(), O_RDONLY | O_CLOEXEC);
  compare::Verdict verdict;
  std::string why;
  EXPECT_TRUE(compare::tokens(out, ans, &verdict, &why)) << why;
  close(out);
  close(ans);
  return verdict;
}

TEST(Compare, TokensAsTheDefaultValidatorTakesThem) {
  const std::string many(70000, '7');  // one token longer than a chunk
  const Case kCases[] = {
      {"1 2\n", "1 2\n", true, ""},
      {"", "", true, ""},
      {"\n\n", "", true, ""},
      {"1   2", "1\n2\n", true, ""},
      {"\f\v1\r\n\t2", "1 2", true, ""},
      {"Yes\nNO", "YES\nno", true, ""},
      {many, many, true, ""},
      {"1\n5\n", "1\n4\n", false,
       "token 2 differs: 5 where the answer has 4 (line 2 of the output, line 2 of the answer)"},
      {"\n\n1 8", "1\n9", false,
       "token 2 differs: 8 where the answer has 9 (line 3 of the output, line 2 of the answer)"},
      {"abc", "abcd", false,
       "token 1 differs: abc where the answer has abcd (line 1 of the output, line 1 of the "
       "answer)"},
      {"1 2 3", "1 2", false,
       "the output goes on after the answer's 2 tokens, with 3 (line 1 of the output)"},
      {"1 2", "1", false,
       "the output goes on after the answer's 1 token, with 2 (line 1 of the output)"},
      {"1", "1\n2", false,
       "the output ends after 1 token, where the answer goes on with 2 (line 2 of the answer)"},
      // Only ASCII letters are folded.
      {"\xC3\x89", "\xC3\xA9", false,
       "token 1 differs: \xC3\x89 where the answer has \xC3\xA9 (line 1 of the output, line 1 "
       "of the answer)"},
      {many + "8", many + "9", false,
       "token 1 differs: " + std::string(30, '7') + "... where the answer has " +
           std::string(30, '7') + "... (line 1 of the output, line 1 of the answer)"},
  };
  for (const Case& c : kCases) {
    compare::Verdict verdict = compared(c.output, c.answer);
    EXPECT_EQ(verdict.accepted, c.accepted) << c.output.substr(0, 40);
    EXPECT_EQ(verdict.detail, c.detail);
  }
}

// Tokens and line numbers past the first chunk of either file.
TEST(Compare, FarIntoLongFiles) {
  std::string output;
  std::string answer;
  for (int line = 1; line <= 50000; ++line) {
    output += std::to_string(line) + "\n";
    answer += std::to_string(line) + (line % 2 == 0 ? "\n" : " ");
  }
  EXPECT_TRUE(compared(output, answer).accepted);
  output.replace(output.rfind("49999"), 5, "49998");
  EXPECT_EQ(compared(output, answer).detail,
            "token 49999 differs: 49998 where the answer has 49999 (line 49999 of the output, "
            "line 25000 of the answer)");
}

}  // namespace
