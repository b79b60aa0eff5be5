// An option is found by its whole name: no abbreviations, so that a new option never changes
// what an old command line means.
#include "options.h"

#include <charconv>

namespace options {

const Option* Reader::find(std::string_view name) const {
  for (const Option* option = table_; option != table_ + table_size_; ++option) {
    if (name == option->name || (option->short_name != nullptr && name == option->short_name)) {
      return option;
    }
  }
  return nullptr;
}

// The item is cleared first, so an operand leaves with a null option. Both the end and a fault
// return false; only a non-empty error() tells them apart.
bool Reader::next(Item* item) {
  *item = Item{};
  while (next_ < argc_) {
    std::string_view arg = argv_[next_++];
    // The size test comes before arg[0], so an empty argument is never indexed; it and a lone "-"
    // become operands.
    if (operands_only_ || arg.size() < 2 || arg[0] != '-') {
      item->value = arg;
      return true;
    }
    if (arg == "--") {
      operands_only_ = true;
      continue;
    }
    // --name=value; a short option takes its value as the next argument only.
    size_t equals = arg.substr(0, 2) == "--" ? arg.find('=') : std::string_view::npos;
    // Without '=' the position is npos and the name is the whole argument. The first '=' splits,
    // so --out=x=y gives the value x=y.
    std::string_view name = arg.substr(0, equals);
    const Option* option = find(name);
    if (option == nullptr) {
      error_ = "unknown option " + std::string(name);
      return false;
    }
    item->option = option;
    if (option->value == nullptr) {
      if (equals != std::string_view::npos) {
        error_ = std::string(name) + " takes no value";
        return false;
      }
      return true;
    }
    if (equals != std::string_view::npos) {
      item->value = arg.substr(equals + 1);
    } else if (next_ < argc_) {
      // The next argument is taken whatever it looks like: --task --lf gives --task the value
      // --lf.
      item->value = argv_[next_++];
    } else {
      error_ = std::string(name) + " needs " + option->value;
      return false;
    }
    return true;
  }
  return false;
}

bool parse_number(std::string_view text, uint64_t low, uint64_t high, uint64_t* value) {
  // from_chars takes no sign for an unsigned number, but would stop at the first non-digit.
  uint64_t number = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, number);
  // Requiring stop == end refuses "1x", which from_chars alone would read as 1. On failure *value
  // keeps what it held.
  if (text.empty() || error != std::errc() || stop != end || number < low || number > high) {
    return false;
  }
  *value = number;
  return true;
}

bool parse_thousandths(std::string_view text, uint64_t low, uint64_t high, uint64_t* value) {
  size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  // "2" and "2." both leave fraction empty; only point tells them apart, and the second is
  // refused.
  if (point != std::string_view::npos && (fraction.empty() || fraction.size() > 3)) return false;
  uint64_t seconds = 0;
  uint64_t part = 0;
  // Keeps seconds * 1000 + 999 within 64 bits, so the sum below cannot wrap before the range test.
  constexpr uint64_t kMostSeconds = UINT64_MAX / 1000 - 1;
  if (!parse_number(whole, 0, kMostSeconds, &seconds) ||
      (!fraction.empty() && !parse_number(fraction, 0, 999, &part))) {
    return false;
  }
  // Scales by the digits written, leading zeros included: "0.25" gives 25, then 250, while "0.001"
  // stays 1.
  for (size_t digits = fraction.size(); digits < 3; ++digits) part *= 10;
  uint64_t thousandths = seconds * 1000 + part;
  if (thousandths < low || thousandths > high) return false;
  *value = thousandths;
  return true;
}

}  // namespace options
