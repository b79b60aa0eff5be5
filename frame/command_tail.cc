// The command tail split into arguments, and the one careful conversion of an argument into a
// number.
#include "frame/command_tail.h"

namespace frame {
namespace {

bool separates(char c) { return static_cast<unsigned char>(c) <= 32; }

// The value of a hexadecimal digit, or -1.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string_view first_argument(std::string_view tail) {
  size_t begin = 0;
  while (begin < tail.size() && separates(tail[begin])) ++begin;
  size_t end = begin;
  while (end < tail.size() && !separates(tail[end])) ++end;
  return tail.substr(begin, end - begin);
}

int32_t parse_number(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  if (at == text.size()) return 0;
  bool negative = false;
  if (text[at] == '+' || text[at] == '-') {
    negative = text[at] == '-';
    if (++at == text.size()) return 0;
  }
  if (text[at] == '$') {
    if (++at == text.size()) return 0;
    uint32_t value = 0;
    for (; at < text.size(); ++at) {
      int digit = hex_digit(text[at]);
      // At most eight significant digits: one more would shift bits out of the 32.
      if (digit < 0 || value >= 0x10000000u) return 0;
      value = value * 16 + static_cast<uint32_t>(digit);
    }
    // The 32 bits are a two's-complement value; "-" negates it modulo 2^32.
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
  }
  // The magnitude stops growing once it is past every value that fits, so that any number of
  // digits is read without overflow.
  constexpr uint64_t kLimit = 2147483648u;
  uint64_t magnitude = 0;
  size_t first_digit = at;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return 0;
    if (magnitude <= kLimit) magnitude = magnitude * 10 + static_cast<uint64_t>(text[at] - '0');
  }
  if (at == first_digit) return 0;
  if (magnitude > (negative ? kLimit : kLimit - 1)) return 0;
  return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(magnitude))
                  : static_cast<int32_t>(magnitude);
}
}  // namespace frame
