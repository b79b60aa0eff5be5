/*
 * Tables of texts and expected results pin down how a command tail is cut to its first argument
 * and how text becomes a 32-bit number. Invalid text also gives 0, so it has a table of its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "frame/command_tail.h"
#include "frame/run_frame.h"

namespace {

TEST(FirstArgument, IsTheFirstRunOfBytesAbove32) {
  struct Case {
    // Held as std::string so that the tail starting with a zero byte keeps its length of 2.
    std::string tail;
    std::string first;
  } cases[] = {
      {"", ""},
      {" \t\r\n\x01\x1f ", ""},
      {"7", "7"},
      {"  7 12", "7"},
      {"\t7\t", "7"},
      {"\x01" "7\x1f" "8", "7"},
      {"\"7\"", "\"7\""},  // quotes are plain characters
      {"\xff\x80 9", "\xff\x80"},
      {std::string("\0" "7", 2), "7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame::first_argument(c.tail), c.first) << "tail [" << c.tail << "]";
  }
}

// 65543 and 263 would both give 7 if cut to 16 or 8 bits; $FFFFFFF9 is 2^32 - 7, hence -7.
TEST(ParseNumber, ConvertsDecimalAndDollarHexadecimal) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"7", 7},
      {"07", 7},
      {"+7", 7},
      {"-7", -7},
      {"$7", 7},
      {"$07", 7},
      {"$a", 10},
      {"$A", 10},
      {"-$FFFFFFF9", 7},
      {"$FFFFFFF9", -7},
      {"+$10", 16},
      {"  12", 12},
      {"000000000000000000000012", 12},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", INT32_MIN},
      {"-$80000000", INT32_MIN},
      {"$FFFFFFFF", -1},
      {"$00000000000FFFFFFFF", -1},
      {"-0", 0},
      {"65543", 65543},
      {"263", 263},
  };
  for (const Case& c : cases) EXPECT_EQ(frame::parse_number(c.text), c.value) << c.text;
}

// Blanks are skipped only in front, so "7 " fails; $100000000 fails at its ninth digit, when the
// value has already reached 0x10000000.
TEST(ParseNumber, GivesZeroForEveryInvalidText) {
  const char* cases[] = {
      "", " ", "+", "-", "$", "+$", "-$", "x", "7x", "7.0", "$g", "$7g", "0x7", "7 ",
      "- 7", "+-7", "--7", "$-7", "$+7", "2147483648", "-2147483649", "99999999999999999999",
      "$100000000", "$123456789", "\t7", "7\t",
  };
  for (const char* text : cases) EXPECT_EQ(frame::parse_number(text), 0) << "[" << text << "]";
}

}  // namespace
