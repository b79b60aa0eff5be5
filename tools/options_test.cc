// The grammar that testcheck, testview and testset share: both forms of a value, operands
// among the options, the end of the options, and the numbers at their edges.
#include "tools/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr options::Option kTable[] = {
    {"--task", nullptr, 1, "jat, zum or vos"},
    {"--lf", nullptr, 2, nullptr},
    {"--out", "-o", 3, "a folder"},
};

// The items of a command line, one word each: "--task=jat" for an option and its value, the
// operand as it is, and "error: ..." last when the reader stops at one.
std::vector<std::string> read(std::vector<std::string> args) {
  std::vector<char*> argv = {const_cast<char*>("tool")};
  for (std::string& arg : args) argv.push_back(arg.data());
  options::Reader reader(kTable, static_cast<int>(argv.size()), argv.data());
  std::vector<std::string> items;
  options::Item item;
  while (reader.next(&item)) {
    if (item.option == nullptr) {
      items.emplace_back(item.value);
    } else {
      items.push_back(std::string(item.option->name) +
                      (item.option->value != nullptr ? "=" + std::string(item.value) : ""));
    }
  }
  if (!reader.error().empty()) items.push_back("error: " + reader.error());
  return items;
}

TEST(Options, ValuesInBothFormsAndOperandsAnywhere) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> items;
  } cases[] = {
      {{"--task", "jat", "a.in"}, {"--task=jat", "a.in"}},
      {{"--task=jat", "a.in"}, {"--task=jat", "a.in"}},
      {{"a.in", "--lf", "b.in"}, {"a.in", "--lf", "b.in"}},
      {{"-o", "view", "--out=x=y"}, {"--out=view", "--out=x=y"}},
      {{"--task="}, {"--task="}},  // an empty value is the caller's to refuse
      {{"--task", "--lf"}, {"--task=--lf"}},
      {{"-", "--", "--lf", "-o"}, {"-", "--lf", "-o"}},
      {{"--lf", "--unknown", "a.in"}, {"--lf", "error: unknown option --unknown"}},
      {{"-x"}, {"error: unknown option -x"}},
      {{"--ta", "jat"}, {"error: unknown option --ta"}},  // no abbreviations
      {{"--lf=yes"}, {"error: --lf takes no value"}},
      {{"a.in", "--task"}, {"a.in", "error: --task needs jat, zum or vos"}},
      {{"-o"}, {"error: -o needs a folder"}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& arg : c.args) trace += " " + arg;
    EXPECT_EQ(read(c.args), c.items) << trace;
  }
}

TEST(Options, NumbersAreDigitsWithinTheirRange) {
  struct Case {
    const char* text;
    bool read;
    uint64_t value;
  } cases[] = {
      {"0", true, 0},
      {"007", true, 7},
      {"86400", true, 86400},
      {"86401", false, 0},
      {"18446744073709551615", false, 0},  // above the range given
      {"", false, 0},
      {"+1", false, 0},
      {"-1", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"1x", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    uint64_t value = 12345;
    EXPECT_EQ(options::parse_number(c.text, 0, 86400, &value), c.read) << c.text;
    EXPECT_EQ(value, c.read ? c.value : 12345) << c.text;
  }
  uint64_t value = 0;
  EXPECT_TRUE(options::parse_number("18446744073709551615", 0, UINT64_MAX, &value));
  EXPECT_EQ(value, UINT64_MAX);
  EXPECT_FALSE(options::parse_number("18446744073709551616", 0, UINT64_MAX, &value));
}

TEST(Options, SecondsInThousandths) {
  struct Case {
    const char* text;
    bool read;
    uint64_t thousandths;
  } cases[] = {
      {"2", true, 2000},       {"1.5", true, 1500},     {"0.25", true, 250}, {"0.001", true, 1},
      {"10.000", true, 10000}, {"0", false, 0},         {"0.0", false, 0},   {"1.", false, 0},
      {".5", false, 0},        {"1.2345", false, 0},    {"1,5", false, 0},   {"-1", false, 0},
      {"1e3", false, 0},       {"86400.001", false, 0},
  };
  for (const Case& c : cases) {
    uint64_t thousandths = 0;
    EXPECT_EQ(options::parse_thousandths(c.text, 1, 86400000, &thousandths), c.read) << c.text;
    EXPECT_EQ(thousandths, c.read ? c.thousandths : 0) << c.text;
  }
}

}  // namespace
