// The command-line protocol of the three programs, run as a user would: the argument forms,
// the messages with their CR LF, the exit codes and which file, if any, appears.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

// The messages are compared byte for byte, so the CR LF belongs to each expected value. In the
// table the usage text goes with exit code 1 and the range text with exit code 2.
const std::string kJatUsage = "Sposob wywolania: jatbuild [numer testu]\r\n";
const std::string kJatRange = "Numer testu musi byc z przedzialu [1..5] lub [7..12]\r\n";
const std::string kZumUsage = "Sposob wywolania: zumbuild [numer testu]\r\n";
const std::string kZumRange = "Numer testu musi byc z przedzialu [4..11]\r\n";
const std::string kVosUsage = "Sposob wywolania: vosbuild [numer testu]\r\n";
const std::string kVosRange = "Numer testu musi byc z przedzialu [5..12]\r\n";

// The rows of the table fill these fields by position, so their order must match the rows.
struct Case {
  const char* program;
  // Each element is an argument of its own: {"7 12"} passes one argument with a space in it, {"7",
  // "12"} passes two.
  std::vector<std::string> args;
  int exit_code;
  std::string out;
  std::string file;  // the one file the folder holds afterwards, or "" for none
};

// Each call gets a fresh folder, so a file left by an earlier case cannot pass for this one's. The
// checks are EXPECT, so one run can report a wrong code, wrong text and wrong files together.
void check(const Case& c, harness::Output output) {
  harness::TempDir dir;
  harness::Run how = harness::Run::in(dir.path(), c.args);
  how.output = output;
  harness::Outcome outcome = harness::run(c.program, how);
  EXPECT_EQ(outcome.exit_code, c.exit_code);
  EXPECT_EQ(outcome.out, c.out);
  std::vector<std::string> files = harness::list_dir(dir.path());
  // Comparing the whole list catches an extra file as well as a missing one. An empty name has to
  // become an empty list, since a list holding "" would still have one element.
  EXPECT_EQ(files, c.file.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.file});
}

std::string describe(const Case& c) {
  std::string text = c.program;
  // Keeps the part after the last slash; without a slash, npos + 1 wraps to 0 and the whole text
  // stays.
  text = text.substr(text.rfind('/') + 1);
  for (const std::string& arg : c.args) {
    text += " [";
    for (char ch : arg) {
      // A plain char may be signed, and then 0xff would count as -1 instead of 255.
      const auto byte = static_cast<unsigned char>(ch);
      // Spaces and control bytes are spelled out so that they show in the label, with the number
      // in decimal: a tab gives \x9.
      text += byte > 32 && byte < 127 ? std::string(1, ch) : "\\x" + std::to_string(byte);
    }
    text += "]";
  }
  return text;
}

TEST(CommandLine, ArgumentFormsMessagesAndExitCodes) {
  // Several rows aim at wrap-around. $FFFFFFF9 is -7 as a signed 32-bit value, so it is refused,
  // while -$FFFFFFF9 negates to 7 and is accepted. 263, 65543 and 4294967303 are 7 plus 2^8, 2^16
  // and 2^32, and would pass as 7 if cut to that width. The literal "\x01" "9\x02" "x" is in
  // pieces because a hex escape takes in every hex digit after it.
  const Case cases[] = {
      // No argument at all, or only separators.
      {JATBUILD, {}, 1, kJatUsage, ""},
      {JATBUILD, {""}, 1, kJatUsage, ""},
      {JATBUILD, {"  ", "\t"}, 1, kJatUsage, ""},
      {JATBUILD, {"\x01\x1f \r\n"}, 1, kJatUsage, ""},
      {ZUMBUILD, {}, 1, kZumUsage, ""},
      {VOSBUILD, {" "}, 1, kVosUsage, ""},
      // Forms of 7.
      {JATBUILD, {"7"}, 0, "", "jat7.in"},
      {JATBUILD, {"07"}, 0, "", "jat7.in"},
      {JATBUILD, {"+7"}, 0, "", "jat7.in"},
      {JATBUILD, {"$7"}, 0, "", "jat7.in"},
      {JATBUILD, {"$07"}, 0, "", "jat7.in"},
      {JATBUILD, {"-$FFFFFFF9"}, 0, "", "jat7.in"},
      {JATBUILD, {"-$fffffff9"}, 0, "", "jat7.in"},
      {JATBUILD, {"0000000000000000000000007"}, 0, "", "jat7.in"},
      {JATBUILD, {"$000000000000000007"}, 0, "", "jat7.in"},
      {JATBUILD, {"$a"}, 0, "", "jat10.in"},
      {JATBUILD, {"$A"}, 0, "", "jat10.in"},
      // Only the first argument counts; separators inside one argument split it too.
      {JATBUILD, {"7", "12"}, 0, "", "jat7.in"},
      {JATBUILD, {"7 12"}, 0, "", "jat7.in"},
      {JATBUILD, {"\t7\t12"}, 0, "", "jat7.in"},
      {JATBUILD, {"", " ", "8"}, 0, "", "jat8.in"},
      {JATBUILD, {"\x01" "9\x02" "x"}, 0, "", "jat9.in"},
      {JATBUILD, {"7", "x"}, 0, "", "jat7.in"},
      {JATBUILD, {"x", "7"}, 2, kJatRange, ""},
      // Not accepted: outside the set, not a number, or past the 32-bit limits.
      {JATBUILD, {"6"}, 2, kJatRange, ""},
      {JATBUILD, {"0"}, 2, kJatRange, ""},
      {JATBUILD, {"-7"}, 2, kJatRange, ""},
      {JATBUILD, {"13"}, 2, kJatRange, ""},
      {JATBUILD, {"263"}, 2, kJatRange, ""},
      {JATBUILD, {"65543"}, 2, kJatRange, ""},
      {JATBUILD, {"4294967303"}, 2, kJatRange, ""},
      {JATBUILD, {"2147483648"}, 2, kJatRange, ""},
      {JATBUILD, {"-2147483648"}, 2, kJatRange, ""},
      {JATBUILD, {"$FFFFFFF9"}, 2, kJatRange, ""},
      {JATBUILD, {"$100000007"}, 2, kJatRange, ""},
      {JATBUILD, {"$10007"}, 2, kJatRange, ""},
      {JATBUILD, {"7x"}, 2, kJatRange, ""},
      {JATBUILD, {"7.0"}, 2, kJatRange, ""},
      {JATBUILD, {"x"}, 2, kJatRange, ""},
      {JATBUILD, {"+"}, 2, kJatRange, ""},
      {JATBUILD, {"-"}, 2, kJatRange, ""},
      {JATBUILD, {"$"}, 2, kJatRange, ""},
      {JATBUILD, {"+$"}, 2, kJatRange, ""},
      {JATBUILD, {"$-7"}, 2, kJatRange, ""},
      {JATBUILD, {"0x7"}, 2, kJatRange, ""},
      {JATBUILD, {"\"7\""}, 2, kJatRange, ""},
      {JATBUILD, {"7\xc3\xa9"}, 2, kJatRange, ""},
      {JATBUILD, {"\xff"}, 2, kJatRange, ""},
      // Each program's own limits.
      {ZUMBUILD, {"3"}, 2, kZumRange, ""},
      {ZUMBUILD, {"12"}, 2, kZumRange, ""},
      {ZUMBUILD, {"4"}, 0, "", "zum4.in"},
      {ZUMBUILD, {"11"}, 0, "", "zum11.in"},
      {ZUMBUILD, {"$b"}, 0, "", "zum11.in"},
      {VOSBUILD, {"4"}, 2, kVosRange, ""},
      {VOSBUILD, {"13"}, 2, kVosRange, ""},
      {VOSBUILD, {"5"}, 0, "", "vos5.in"},
      {VOSBUILD, {"12"}, 0, "", "vos12.in"},
      {VOSBUILD, {"-$fffffff4"}, 0, "", "vos12.in"},
  };
  for (const Case& c : cases) {
    // The checks sit on the same lines for all rows, so this label is what tells which row failed.
    SCOPED_TRACE(describe(c));
    check(c, harness::Output::kFile);
  }
}

TEST(CommandLine, MessagesAreTheSameOnAPipe) {
  check({JATBUILD, {}, 1, kJatUsage, ""}, harness::Output::kPipe);
  check({VOSBUILD, {"99"}, 2, kVosRange, ""}, harness::Output::kPipe);
}

// Test 9 lies in the accepted range of all three programs, so one number serves the whole loop.
TEST(CommandLine, TwoRunsWriteTheSameBytes) {
  for (const harness::Program& each : harness::kPrograms) {
    const char* program = each.path;
    harness::TempDir dir;
    harness::run(program, harness::Run::in(dir.path(), {"9"}));
    std::vector<std::string> files = harness::list_dir(dir.path());
    // ASSERT rather than EXPECT, because files[0] is read next and must exist.
    ASSERT_EQ(files.size(), 1u);
    std::string first = harness::read_file(dir.file(files[0]));
    // The second run meets an existing file: if it kept the old length, a tail of x would remain
    // and the comparison would fail.
    harness::write_file(dir.file(files[0]), std::string(100000, 'x'));  // longer than the test
    harness::run(program, harness::Run::in(dir.path(), {"9"}));
    EXPECT_EQ(harness::read_file(dir.file(files[0])), first) << files[0];
  }
}

}  // namespace
