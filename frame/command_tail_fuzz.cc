// libFuzzer target for the command tail: first_argument and parse_number against a reading of
// the number grammar written with string operations only, and the value round trip through
// write_int. Any disagreement stops the fuzzer with the input that shows it.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "frame/command_tail.h"

namespace {

// Ends the run so that libFuzzer keeps the input; what disagreed is printed first.
void require(bool holds, const char* property, std::string_view text) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s, text of %zu bytes:", property, text.size());
  for (char c : text) std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\n");
  std::abort();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The text write_int gives for value: the digits that it puts into the file, which it takes
// from std::to_chars.
std::string written_int(int32_t value) {
  char digits[11];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// A number text taken apart: blanks, sign, "$" and digits, or nothing when it is no number.
struct NumberText {
  bool negative = false;
  bool hexadecimal = false;
  std::string_view digits;  // without leading zeros; empty for zero
};

std::optional<NumberText> split_number(std::string_view text) {
  NumberText number;
  size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos) return std::nullopt;
  if (text[at] == '+' || text[at] == '-') number.negative = text[at++] == '-';
  if (at < text.size() && text[at] == '$') {
    number.hexadecimal = true;
    ++at;
  }
  std::string_view digits = text.substr(at);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (!(number.hexadecimal ? is_hex_digit(c) : is_digit(c))) return std::nullopt;
  }
  size_t first_significant = digits.find_first_not_of('0');
  number.digits = first_significant == std::string_view::npos ? std::string_view{}
                                                              : digits.substr(first_significant);
  return number;
}

// The decimal text that write_int must give for a valid decimal text, or nothing when the
// value is out of range; found by comparing digit strings, without arithmetic.
std::optional<std::string> canonical_decimal(const NumberText& number) {
  if (number.digits.empty()) return "0";
  std::string_view limit = number.negative ? "2147483648" : "2147483647";
  if (number.digits.size() > limit.size() ||
      (number.digits.size() == limit.size() && number.digits > limit)) {
    return std::nullopt;
  }
  return (number.negative ? "-" : "") + std::string(number.digits);
}

// The 32 bits of a valid $ text, or nothing when it has more than eight significant digits.
std::optional<uint32_t> hexadecimal_bits(const NumberText& number) {
  if (number.digits.size() > 8) return std::nullopt;
  uint32_t bits =
      static_cast<uint32_t>(std::strtoul(std::string(number.digits).c_str(), nullptr, 16));
  return number.negative ? 0u - bits : bits;
}

void check_number_text(std::string_view text) {
  const int32_t value = frame::parse_number(text);
  if (text.find_first_not_of(" +-$0123456789ABCDEFabcdef") != std::string_view::npos) {
    require(value == 0, "a character outside the grammar gives 0", text);
  }
  std::optional<NumberText> number = split_number(text);
  if (!number) {
    require(value == 0, "a text that is no number gives 0", text);
    return;
  }
  if (!number->hexadecimal) {
    std::optional<std::string> canonical = canonical_decimal(*number);
    if (!canonical) {
      require(value == 0, "a decimal text out of range gives 0", text);
    } else {
      require(written_int(value) == *canonical, "a decimal text in range round-trips", text);
    }
    return;
  }
  std::optional<uint32_t> bits = hexadecimal_bits(*number);
  if (!bits) {
    require(value == 0, "more than eight significant $ digits give 0", text);
    return;
  }
  require(value == static_cast<int32_t>(*bits), "a $ text gives its 32 bits", text);
  require(frame::parse_number(written_int(value)) == value, "a $ text agrees with its decimal",
          text);
}

// Every 32-bit value written by write_int reads back, and so do its $ forms with and without
// a sign and with leading zeros and mixed case.
void check_value(int32_t value, uint8_t style) {
  const std::string decimal = written_int(value);
  require(frame::parse_number(decimal) == value, "write_int text reads back", decimal);
  const uint32_t bits = static_cast<uint32_t>(value);
  char hex[16];
  std::snprintf(hex, sizeof hex, (style & 1) != 0 ? "%X" : "%x", bits);
  const std::string plain =
      std::string((style & 2) != 0 ? "+$" : "$") + std::string(style / 16, '0') + hex;
  require(frame::parse_number(plain) == value, "a $ form agrees with its decimal", plain);
  std::snprintf(hex, sizeof hex, "%X", 0u - bits);
  const std::string negated = std::string("-$") + hex;
  require(frame::parse_number(negated) == value, "a -$ form agrees with its decimal", negated);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view tail(reinterpret_cast<const char*>(data), size);
  const std::string_view argument = frame::first_argument(tail);

  // The first argument is the first run of bytes above 32, preceded only by separators.
  const size_t begin = static_cast<size_t>(argument.data() - tail.data());
  const size_t end = begin + argument.size();
  require(end <= size, "the first argument lies inside the tail", tail);
  for (size_t i = 0; i < begin; ++i) {
    require(static_cast<unsigned char>(tail[i]) <= 32, "only separators come first", tail);
  }
  for (char c : argument) require(static_cast<unsigned char>(c) > 32, "no separator inside", tail);
  require(argument.empty() == (begin == size), "no argument only in a tail of separators", tail);
  require(end == size || static_cast<unsigned char>(tail[end]) <= 32, "the run is maximal", tail);

  // Whatever follows the first argument and a separator changes neither it nor its value.
  if (!argument.empty()) {
    std::string other(tail.substr(0, end));
    other += static_cast<char>(size > 0 ? data[0] % 33 : ' ');
    other.append(tail.rbegin(), tail.rend());
    require(frame::first_argument(other) == argument, "what follows is ignored", tail);
    require(frame::parse_number(frame::first_argument(other)) == frame::parse_number(argument),
            "the value ignores what follows", tail);
  }

  check_number_text(argument);
  check_number_text(tail);  // with blanks and every other byte in it
  if (size >= 5) {
    int32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      value = static_cast<int32_t>(static_cast<uint32_t>(value) << 8 | data[i]);
    }
    check_value(value, data[4]);
  }
  return 0;
}
