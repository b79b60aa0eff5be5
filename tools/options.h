// The command lines of testcheck, testview and testset, read by one parser from a table of
// options: a value follows its option as the next argument or after '=' (--task jat, --task=jat),
// options and operands may come in any order, "--" ends the options, and a lone "-" is an
// operand. Numbers are read by one routine. Standard C++17 only: part of the validator a judge
// builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace options {

struct Option {
  const char* name;        // --task
  const char* short_name;  // -o, or null
  int id;                  // the caller's own
  // For an option that takes a value, what the value is, for the message when it is missing:
  // "jat, zum or vos" gives "--task needs jat, zum or vos". Null for an option without one.
  const char* value;
};

// One argument, or an option with its value.
struct Item {
  const Option* option = nullptr;  // null for an operand
  std::string_view value;          // the option's value, or the operand itself
};

// Reads the arguments from argv[first] on, one item at a time.
class Reader {
 public:
  template <size_t kSize>
  Reader(const Option (&table)[kSize], int argc, char** argv, int first = 1)
      : Reader(table, kSize, argc, argv, first) {}
  Reader(const Option* table, size_t size, int argc, char** argv, int first = 1)
      : table_(table), table_size_(size), argc_(argc), argv_(argv), next_(first) {}

  // The next item; false at the end, and false with error() set at an unknown option, an option
  // without its value, or a value given to an option that takes none.
  bool next(Item* item);
  const std::string& error() const { return error_; }

 private:
  const Option* find(std::string_view name) const;

  const Option* table_;
  size_t table_size_;
  int argc_;
  char** argv_;
  int next_;
  bool operands_only_ = false;  // after "--"
  std::string error_;
};

// A number of decimal digits from low to high, nothing else (no sign, no blank); false when the
// text is not one.
bool parse_number(std::string_view text, uint64_t low, uint64_t high, uint64_t* value);

// A number of seconds from low to high thousandths, such as 2, 1.5 or 0.25: digits with at most
// three after a point; false when the text is not one.
bool parse_thousandths(std::string_view text, uint64_t low, uint64_t high, uint64_t* value);

}  // namespace options
